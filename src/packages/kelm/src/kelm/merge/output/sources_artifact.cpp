/*
 * Turns the text of a provenance sidecar into typed records, and records back into text. A read
 * parses the text into one Node tree, and the readers below walk it from the top down; the first
 * unfit node fails the whole shape, so no partly filled record comes back. read_sources_artifact
 * tries the full record and then the bare map on the same tree, while
 * read_merge_provenance_artifact accepts the full record alone. Writing goes through the record's
 * JSON conversion.
 */
#include "kelm/merge/output/sources_artifact.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/merge/output/json_tree.h"
#include "kelm/util/expected.h"

namespace kelm::merge::output {

namespace {

using model::game_path::GamePathBuf;
using model::merge::DefinitionSources;
using model::merge::MergeProvenanceArtifact;
using model::merge::MergeProvenanceFile;
using json_tree::Node;
using json_tree::has_duplicate_keys;
using json_tree::parse_json;
using json_tree::record_fields;

// Stands in for the reasons of both attempts, which are dropped when neither shape fits.
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum SourcesArtifact";

// All or nothing: one item that is not a string refuses the whole list, while an empty array gives
// an empty list.
std::optional<std::vector<std::string>> read_strings(const Node& node) {
  if (node.kind != Node::Kind::Array) return std::nullopt;
  std::vector<std::string> out;
  for (const Node& item : node.items) {
    if (item.kind != Node::Kind::String) return std::nullopt;
    out.push_back(item.text);
  }
  return out;
}

std::optional<DefinitionSources> read_definitions(const Node& node) {
  if (node.kind != Node::Kind::Object || has_duplicate_keys(node)) return std::nullopt;
  DefinitionSources out;
  for (std::size_t m = 0; m < node.items.size(); ++m) {
    auto list = read_strings(node.items[m]);
    if (!list) return std::nullopt;
    // keys and items run in parallel, so keys[m] names the value items[m].
    out.emplace(node.keys[m], std::move(*list));
  }
  return out;
}

std::expected<MergeProvenanceFile, std::string> read_file(const Node& node) {
  // The fields are used in the order of the names given here: fields[0] is the hash and fields[1]
  // the definitions. Reordering the names means renumbering the uses.
  const auto fields = KELM_TRY(record_fields(node, {"content_hash", "definitions"}));
  if (fields[0]->kind != Node::Kind::String) return std::unexpected(std::string("invalid type, expected a string"));
  auto definitions = read_definitions(*fields[1]);
  if (!definitions) return std::unexpected(std::string("invalid type, expected a map of string lists"));
  return MergeProvenanceFile{fields[0]->text, std::move(*definitions)};
}

// An object keyed by game paths; every key must be a valid game path.
template <typename Value, typename ReadValue>
std::expected<std::map<GamePathBuf, Value, std::less<>>, std::string> read_path_map(const Node& node,
                                                                                   ReadValue read_value) {
  // Duplicates are refused before the loop because emplace would silently keep the first of two
  // equal keys.
  if (node.kind != Node::Kind::Object || has_duplicate_keys(node))
    return std::unexpected(std::string("invalid type, expected a map with unique keys"));
  std::map<GamePathBuf, Value, std::less<>> out;
  for (std::size_t m = 0; m < node.items.size(); ++m) {
    auto path = GamePathBuf::parse(node.keys[m]);
    if (!path) return std::unexpected(path.error().display());
    auto value = read_value(node.items[m]);
    if (!value) {
      // read_value may return an expected or an optional, and the choice is made at compile time.
      // read_file brings a reason, giving "<path>: invalid type, expected a string";
      // read_definitions has none, giving "<path>: invalid value".
      if constexpr (requires { value.error(); }) return std::unexpected(fmt::format("{}: {}", node.keys[m], value.error()));
      else return std::unexpected(fmt::format("{}: invalid value", node.keys[m]));
    }
    out.emplace(std::move(*path), std::move(*value));
  }
  return out;
}

std::expected<MergeProvenanceArtifact, std::string> read_artifact(const Node& node) {
  const auto fields = KELM_TRY(record_fields(node, {"version", "files", "mod_names"}));
  const Node& version = *fields[0];
  // The range is checked on the wide value because the cast at the end would wrap: 4294967295
  // passes, 4294967296 is refused.
  if (version.kind != Node::Kind::Unsigned || version.unsigned_value > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("invalid value, expected u32"));
  auto files = KELM_TRY(read_path_map<MergeProvenanceFile>(*fields[1], read_file));
  const Node& names = *fields[2];
  // Keys here are plain strings, so unlike those of files they are not parsed as game paths.
  if (names.kind != Node::Kind::Object || has_duplicate_keys(names))
    return std::unexpected(std::string("invalid type, expected a map with unique keys"));
  std::map<std::string, std::string, std::less<>> mod_names;
  for (std::size_t m = 0; m < names.items.size(); ++m) {
    if (names.items[m].kind != Node::Kind::String) return std::unexpected(std::string("invalid type, expected a string"));
    mod_names.emplace(names.keys[m], names.items[m].text);
  }
  return MergeProvenanceArtifact{static_cast<std::uint32_t>(version.unsigned_value), std::move(files),
                                 std::move(mod_names)};
}

}  // namespace

// Builds a fresh map on each call; for the full record the content hashes and mod names are left
// out.
std::map<GamePathBuf, DefinitionSources, std::less<>> SourcesArtifact::definitions() const {
  if (const auto* bare = std::get_if<BareSources>(&value)) return *bare;
  std::map<GamePathBuf, DefinitionSources, std::less<>> out;
  for (const auto& [path, file] : std::get<MergeProvenanceArtifact>(value).files) out.emplace(path, file.definitions);
  return out;
}

std::expected<SourcesArtifact, SidecarReadError> read_sources_artifact(std::string_view text) {
  auto node = parse_json(text);
  if (!node) return std::unexpected(SidecarReadError{std::move(node.error())});
  // A failure here is not returned: the text may still be the bare shape, which is tried next on
  // the same tree.
  if (auto artifact = read_artifact(*node)) return SourcesArtifact{std::move(*artifact)};
  if (auto bare = read_path_map<DefinitionSources>(*node, read_definitions)) return SourcesArtifact{std::move(*bare)};
  return std::unexpected(SidecarReadError{std::string(kNoVariant)});
}

std::expected<std::string, std::string> provenance_sidecar_text(const MergeProvenanceArtifact& artifact) {
  return game::eu4::base::snapshot::pretty_json_text(nlohmann::ordered_json(artifact));
}

std::expected<MergeProvenanceArtifact, SidecarReadError> read_merge_provenance_artifact(std::string_view text) {
  auto node = parse_json(text);
  if (!node) return std::unexpected(SidecarReadError{std::move(node.error())});
  // With a single shape to match, the reader's own reason can be passed on instead of the general
  // message.
  auto artifact = read_artifact(*node);
  if (!artifact) return std::unexpected(SidecarReadError{std::move(artifact).error()});
  return std::move(*artifact);
}

}  // namespace kelm::merge::output
