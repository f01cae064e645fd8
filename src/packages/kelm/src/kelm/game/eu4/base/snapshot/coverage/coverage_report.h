#pragma once
// coverage.json: for every top-level area of the base game (a root family), how much of it the
// snapshot understands, from "excluded_non_gameplay" to "merge_ready". Written beside every
// snapshot for people and release tooling; the program never reads it back.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"

namespace kelm::game::eu4::base::snapshot::coverage {

enum class CoverageClass { ExcludedNonGameplay, ParseOnly, SemanticComplete, GraphReady, MergeReady };

std::string_view coverage_class_name(CoverageClass c);

using CountMap = std::map<std::string, std::uint64_t>;  // byte order of keys

struct RootStatistics {
  std::uint64_t inventory_file_count = 0;
  std::uint64_t document_count = 0;
  std::uint64_t parse_failed_documents = 0;
  CountMap document_families;
  CountMap script_file_kinds;
  CountMap semantic_counts;
};

// The root family of a game path, or none when the path takes no part in coverage.
std::optional<std::string> root_family(std::string_view game_path);

CoverageClass coverage_class_for_root(std::string_view root_family, const RootStatistics& stats);

// Statistics of every root family of the snapshot, in byte order of the family.
std::map<std::string, RootStatistics> coverage_statistics(const BaseAnalysisSnapshot& snapshot);

// The report's bytes: pretty-printed, no newline after the final brace.
std::expected<std::string, std::string> coverage_json(const BaseAnalysisSnapshot& snapshot);

std::expected<void, std::string> write_base_data_coverage(const std::filesystem::path& path,
                                                          const BaseAnalysisSnapshot& snapshot);

}  // namespace kelm::game::eu4::base::snapshot::coverage
