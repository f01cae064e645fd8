#include "merge/output/sources_artifact.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "util/expected.h"

namespace kelm::merge::output {

namespace {

using model::game_path::GamePathBuf;
using model::merge::DefinitionSources;
using model::merge::MergeProvenanceArtifact;
using model::merge::MergeProvenanceFile;

constexpr std::size_t kMaxDepth = 128;
constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum SourcesArtifact";

// A JSON value whose objects keep every member in document order, duplicates included, so that
// readers can refuse duplicate keys.
struct Node {
  enum class Kind { Null, Bool, Signed, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  std::uint64_t unsigned_value = 0;
  std::string text;
  std::vector<Node> items;
  std::vector<std::string> keys;  // object member keys, parallel to `items`
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;
  std::string error;

  bool null() override { return add(Node{}); }
  bool boolean(bool) override { return add(Node{Node::Kind::Bool}); }
  bool number_integer(number_integer_t v) override {
    if (v >= 0) return number_unsigned(static_cast<number_unsigned_t>(v));
    return add(Node{Node::Kind::Signed});
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n{Node::Kind::Unsigned};
    n.unsigned_value = v;
    return add(std::move(n));
  }
  bool number_float(number_float_t, const string_t&) override { return add(Node{Node::Kind::Float}); }
  bool string(string_t& v) override {
    Node n{Node::Kind::String};
    n.text = std::move(v);
    return add(std::move(n));
  }
  bool binary(binary_t&) override { return add(Node{}); }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  bool add(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return true;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Node::Kind::Object) parent.keys.push_back(std::move(pending_key_));
    parent.items.push_back(std::move(n));
    return true;
  }
  bool open(Node::Kind kind) {
    if (stack_.size() >= kMaxDepth) {
      error = "JSON nested too deeply";
      return false;
    }
    add(Node{kind});
    Node* node = stack_.empty() ? &root : &stack_.back()->items.back();
    stack_.push_back(node);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;
  std::string pending_key_;
};

std::expected<Node, std::string> parse_json(std::string_view text) {
  TreeBuilder builder;
  const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

bool has_duplicate_keys(const Node& object) {
  std::vector<std::string_view> keys(object.keys.begin(), object.keys.end());
  std::sort(keys.begin(), keys.end());
  return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// The fields of a record, from an object (any order, unknown members ignored, each field exactly
// once) or from an array of exactly as many elements in order. Errors name the field at fault.
std::expected<std::vector<const Node*>, std::string> record_fields(const Node& node,
                                                                  std::initializer_list<std::string_view> names) {
  std::vector<const Node*> fields(names.size(), nullptr);
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != names.size())
      return std::unexpected(fmt::format("invalid length {}, expected {} elements", node.items.size(), names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) fields[i] = &node.items[i];
    return fields;
  }
  if (node.kind != Node::Kind::Object) return std::unexpected(std::string("invalid type, expected a map"));
  for (std::size_t m = 0; m < node.items.size(); ++m) {
    std::size_t i = 0;
    for (std::string_view name : names) {
      if (node.keys[m] == name) {
        if (fields[i]) return std::unexpected(fmt::format("duplicate field `{}`", name));
        fields[i] = &node.items[m];
      }
      ++i;
    }
  }
  std::size_t i = 0;
  for (std::string_view name : names)
    if (!fields[i++]) return std::unexpected(fmt::format("missing field `{}`", name));
  return fields;
}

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
    out.emplace(node.keys[m], std::move(*list));
  }
  return out;
}

std::expected<MergeProvenanceFile, std::string> read_file(const Node& node) {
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
  if (node.kind != Node::Kind::Object || has_duplicate_keys(node))
    return std::unexpected(std::string("invalid type, expected a map with unique keys"));
  std::map<GamePathBuf, Value, std::less<>> out;
  for (std::size_t m = 0; m < node.items.size(); ++m) {
    auto path = GamePathBuf::parse(node.keys[m]);
    if (!path) return std::unexpected(path.error().display());
    auto value = read_value(node.items[m]);
    if (!value) {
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
  if (version.kind != Node::Kind::Unsigned || version.unsigned_value > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::string("invalid value, expected u32"));
  auto files = KELM_TRY(read_path_map<MergeProvenanceFile>(*fields[1], read_file));
  const Node& names = *fields[2];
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

std::map<GamePathBuf, DefinitionSources, std::less<>> SourcesArtifact::definitions() const {
  if (const auto* bare = std::get_if<BareSources>(&value)) return *bare;
  std::map<GamePathBuf, DefinitionSources, std::less<>> out;
  for (const auto& [path, file] : std::get<MergeProvenanceArtifact>(value).files) out.emplace(path, file.definitions);
  return out;
}

std::expected<SourcesArtifact, SidecarReadError> read_sources_artifact(std::string_view text) {
  auto node = parse_json(text);
  if (!node) return std::unexpected(SidecarReadError{std::move(node.error())});
  if (auto artifact = read_artifact(*node)) return SourcesArtifact{std::move(*artifact)};
  if (auto bare = read_path_map<DefinitionSources>(*node, read_definitions)) return SourcesArtifact{std::move(*bare)};
  return std::unexpected(SidecarReadError{std::string(kNoVariant)});
}

std::expected<MergeProvenanceArtifact, SidecarReadError> read_merge_provenance_artifact(std::string_view text) {
  auto node = parse_json(text);
  if (!node) return std::unexpected(SidecarReadError{std::move(node.error())});
  auto artifact = read_artifact(*node);
  if (!artifact) return std::unexpected(SidecarReadError{std::move(artifact).error()});
  return std::move(*artifact);
}

}  // namespace kelm::merge::output
