#pragma once
// The two JSON companions of snapshot.bin: metadata.json (the identity of the snapshot) and
// vocabulary-manifest.json (the symbols it defines). Both are written byte for byte the same for
// the same snapshot, because their digests are recorded and compared.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"

namespace kelm::game::eu4::base::snapshot {

enum class BaseDataSource { Build, Download };

// "build" / "download".
std::string_view base_data_source_json_name(BaseDataSource source);
// "Build" / "Download".
std::string_view base_data_source_variant_name(BaseDataSource source);

struct InstalledBaseDataMetadata {
  std::string snapshot_format_version;
  std::string game;
  std::string game_version;
  std::string analysis_rules_version;
  std::string generated_by_cli_version;
  BaseDataSource source = BaseDataSource::Build;
  std::optional<std::string> asset_name;
  std::optional<std::string> sha256;
  std::optional<std::string> vocabulary_manifest_sha256;
  // The identity of the recovery scorer the snapshot was built with; absent in snapshots built
  // before the scorer had one, which scored every candidate the same.
  std::optional<std::string> recovery_scorer;
  // The identity of the semantic indexer that made the snapshot's records; absent in snapshots
  // built before the indexer had one.
  std::optional<std::string> semantic_indexer;
  friend bool operator==(const InstalledBaseDataMetadata&, const InstalledBaseDataMetadata&) = default;
};

// A record whose fields 1 to 5 are copied from the snapshot, the rest from the caller, and the
// running program's recovery scorer and semantic indexer.
InstalledBaseDataMetadata metadata_for_snapshot(const BaseAnalysisSnapshot& snapshot, BaseDataSource source,
                                                std::optional<std::string> asset_name, std::optional<std::string> sha256,
                                                std::optional<std::string> vocabulary_manifest_sha256);

// Pretty-printed, absent optional fields left out, no newline at the end; the JSON writer's
// error (e.g. a text that is not UTF-8) on failure.
std::expected<std::string, std::string> serialize_metadata(const InstalledBaseDataMetadata& metadata);

// The reading rules: unknown keys skipped, duplicates and missing required keys refused, every
// message ending "at line {} column {}".
std::expected<InstalledBaseDataMetadata, std::string> parse_metadata(std::string_view text);

struct VocabularyEntry {
  model::semantic::SymbolKind kind = model::semantic::SymbolKind::ScriptedEffect;
  std::string name;
  std::string module;
  friend bool operator==(const VocabularyEntry&, const VocabularyEntry&) = default;
};

struct VocabularyManifest {
  std::string manifest_version;
  std::string game;
  std::string game_version;
  std::string analysis_rules_version;
  std::vector<VocabularyEntry> entries;  // by kind's lower-case name, name, module; no repeats
};

VocabularyManifest build_vocabulary_manifest(const BaseAnalysisSnapshot& snapshot);

std::expected<std::string, std::string> serialize_vocabulary_manifest(const VocabularyManifest& manifest);

// Writes the manifest to `path` and returns the SHA-256 of the written bytes.
std::expected<std::string, std::string> write_vocabulary_manifest(const std::filesystem::path& path,
                                                                  const BaseAnalysisSnapshot& snapshot);

}  // namespace kelm::game::eu4::base::snapshot
