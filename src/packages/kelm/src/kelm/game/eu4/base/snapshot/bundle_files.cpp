/*
 * Builds, writes and reads back the JSON that accompanies a snapshot. The metadata path goes from
 * metadata_for_snapshot to serialize_metadata, and parse_metadata turns such text back into the
 * record. The vocabulary path derives a sorted list of symbols without repeats from the snapshot,
 * serialises it, writes it and returns its digest, which the caller can pass to
 * metadata_for_snapshot. The manifest therefore has to be written before the metadata that records
 * its digest.
 */
#include "kelm/game/eu4/base/snapshot/bundle_files.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/json_reader.h"
#include "kelm/game/eu4/base/snapshot/json_text.h"
#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"
#include "kelm/game/eu4/script/semantic_indexer_identity.h"
#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

using ordered_json = nlohmann::ordered_json;
using model::semantic::SymbolKind;

// An absent value adds no key at all, rather than a null.
void put_optional(ordered_json& object, std::string_view key, const std::optional<std::string>& value) {
  if (value) object[std::string(key)] = *value;
}

}  // namespace

// These spellings are the ones parse_metadata accepts, so a change here needs the same change
// there.
std::string_view base_data_source_json_name(BaseDataSource source) {
  return source == BaseDataSource::Build ? "build" : "download";
}

std::string_view base_data_source_variant_name(BaseDataSource source) {
  return source == BaseDataSource::Build ? "Build" : "Download";
}

InstalledBaseDataMetadata metadata_for_snapshot(const BaseAnalysisSnapshot& snapshot, BaseDataSource source,
                                                std::optional<std::string> asset_name, std::optional<std::string> sha256,
                                                std::optional<std::string> vocabulary_manifest_sha256) {
  // The initialisers are positional and nearly all strings, so two swapped lines would still
  // compile; keep them in the order of the struct's fields. The format version and the last two
  // identities come from constants of the running program, not from the snapshot.
  return InstalledBaseDataMetadata{std::string(kSnapshotFormatVersion),
                                   snapshot.game,
                                   snapshot.game_version,
                                   snapshot.analysis_rules_version,
                                   snapshot.generated_by_cli_version,
                                   source,
                                   std::move(asset_name),
                                   std::move(sha256),
                                   std::move(vocabulary_manifest_sha256),
                                   std::string(script::parse_cache::kRecoveryScorerIdentity),
                                   std::string(script::kSemanticIndexerIdentity)};
}

std::expected<std::string, std::string> serialize_metadata(const InstalledBaseDataMetadata& metadata) {
  // Keys come out in the order they are assigned, so moving a line changes the bytes of the file
  // and with them its digest.
  ordered_json object = ordered_json::object();
  object["snapshot_format_version"] = metadata.snapshot_format_version;
  object["game"] = metadata.game;
  object["game_version"] = metadata.game_version;
  object["analysis_rules_version"] = metadata.analysis_rules_version;
  object["generated_by_cli_version"] = metadata.generated_by_cli_version;
  object["source"] = base_data_source_json_name(metadata.source);
  put_optional(object, "asset_name", metadata.asset_name);
  put_optional(object, "sha256", metadata.sha256);
  put_optional(object, "vocabulary_manifest_sha256", metadata.vocabulary_manifest_sha256);
  put_optional(object, "recovery_scorer", metadata.recovery_scorer);
  put_optional(object, "semantic_indexer", metadata.semantic_indexer);
  return pretty_json_text(object);
}

std::expected<InstalledBaseDataMetadata, std::string> parse_metadata(std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return std::unexpected(document.error());
  // The list names the eleven keys that serialize_metadata can write; a new field has to be added
  // in both places.
  auto reader = JsonRecordReader::open(*document,
                                       {"snapshot_format_version", "game", "game_version", "analysis_rules_version",
                                        "generated_by_cli_version", "source", "asset_name", "sha256",
                                        "vocabulary_manifest_sha256", "recovery_scorer", "semantic_indexer"},
                                       "struct InstalledBaseDataMetadata");
  if (!reader) return std::unexpected(reader.error());
  // snapshot_format_version is known but not required: a document without it still parses and gets
  // the empty fallback below. The digests, the asset name and the two identities may be missing as
  // well and then stay unset.
  if (auto ok = reader->require({"game", "game_version", "analysis_rules_version", "generated_by_cli_version", "source"});
      !ok)
    return std::unexpected(ok.error());

  InstalledBaseDataMetadata metadata;
  metadata.snapshot_format_version = KELM_TRY(reader->string_or("snapshot_format_version", ""));
  metadata.game = KELM_TRY(reader->string_or("game", ""));
  metadata.game_version = KELM_TRY(reader->string_or("game_version", ""));
  metadata.analysis_rules_version = KELM_TRY(reader->string_or("analysis_rules_version", ""));
  metadata.generated_by_cli_version = KELM_TRY(reader->string_or("generated_by_cli_version", ""));
  // Dereferenced without a test because require() above has already refused a document that lacks
  // "source".
  const JsonNode& source = *reader->find("source");
  auto source_text = json_string(source);
  if (!source_text) return std::unexpected(source_text.error());
  // The match is exact, so "Build" with a capital is refused; the error points at the value's own
  // position in the text.
  if (*source_text == "build") metadata.source = BaseDataSource::Build;
  else if (*source_text == "download") metadata.source = BaseDataSource::Download;
  else
    return std::unexpected(json_error_at(
        fmt::format("unknown variant `{}`, expected `build` or `download`", *source_text), source.position));
  metadata.asset_name = KELM_TRY(reader->optional_string("asset_name"));
  metadata.sha256 = KELM_TRY(reader->optional_string("sha256"));
  metadata.vocabulary_manifest_sha256 = KELM_TRY(reader->optional_string("vocabulary_manifest_sha256"));
  metadata.recovery_scorer = KELM_TRY(reader->optional_string("recovery_scorer"));
  metadata.semantic_indexer = KELM_TRY(reader->optional_string("semantic_indexer"));
  return metadata;
}

// Takes one entry per symbol definition, then sorts and drops repeats, so the result does not
// depend on the order in which the snapshot holds its definitions.
VocabularyManifest build_vocabulary_manifest(const BaseAnalysisSnapshot& snapshot) {
  VocabularyManifest manifest{std::string(kSnapshotFormatVersion), snapshot.game, snapshot.game_version,
                              snapshot.analysis_rules_version, {}};
  manifest.entries.reserve(snapshot.symbol_definitions.size());
  for (const BaseSymbolDefinition& d : snapshot.symbol_definitions)
    manifest.entries.push_back(VocabularyEntry{d.kind, d.id, d.module});
  // Orders by the text of the kind and not by its enum number, so reordering the enum leaves the
  // manifest as it is. Name and module are viewed rather than copied, which is fine because a key
  // lives no longer than one comparison.
  const auto key = [](const VocabularyEntry& e) {
    return std::make_tuple(model::semantic::symbol_kind_text(e.kind), std::string_view(e.name),
                           std::string_view(e.module));
  };
  std::stable_sort(manifest.entries.begin(), manifest.entries.end(),
                   [&](const VocabularyEntry& a, const VocabularyEntry& b) { return key(a) < key(b); });
  // std::unique removes equal neighbours only, so it relies on the sort above: definitions A, B, A
  // become A, A, B and then A, B. Two definitions of one symbol in the same module thus leave a
  // single entry.
  manifest.entries.erase(std::unique(manifest.entries.begin(), manifest.entries.end()), manifest.entries.end());
  return manifest;
}

std::expected<std::string, std::string> serialize_vocabulary_manifest(const VocabularyManifest& manifest) {
  ordered_json object = ordered_json::object();
  object["manifest_version"] = manifest.manifest_version;
  object["game"] = manifest.game;
  object["game_version"] = manifest.game_version;
  object["analysis_rules_version"] = manifest.analysis_rules_version;
  // An explicit array, so a snapshot without symbols gives [] and not null.
  ordered_json entries = ordered_json::array();
  for (const VocabularyEntry& e : manifest.entries) {
    ordered_json entry = ordered_json::object();
    // The kind is written with symbol_kind_name, while build_vocabulary_manifest sorts by
    // symbol_kind_text; the sort order follows the latter.
    entry["kind"] = model::semantic::symbol_kind_name(e.kind);
    entry["name"] = e.name;
    entry["module"] = e.module;
    entries.push_back(std::move(entry));
  }
  object["entries"] = std::move(entries);
  return pretty_json_text(object);
}

std::expected<std::string, std::string> write_vocabulary_manifest(const std::filesystem::path& path,
                                                                  const BaseAnalysisSnapshot& snapshot) {
  auto text = serialize_vocabulary_manifest(build_vocabulary_manifest(snapshot));
  if (!text) return std::unexpected(fmt::format("failed to serialize vocabulary manifest: {}", text.error()));
  // Hashes the very string that is written next, so the digest describes the file without reading
  // it back. It is returned only if the write succeeds.
  const std::string digest = platform::hash::sha256_hex(*text);
  if (auto written = platform::fs::write_atomically(path, *text); !written)
    return std::unexpected(
        fmt::format("failed to write vocabulary manifest {}: {}", path.string(), written.error().os_text()));
  return digest;
}

}  // namespace kelm::game::eu4::base::snapshot
