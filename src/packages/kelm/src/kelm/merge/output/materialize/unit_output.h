#pragma once
// Writing the output of one resolved merge unit into the staging root: the prior output's file
// kept, an external resolution source, nothing when the merge equals the base game, or the
// merged text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/merge/analyze/merge_report.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::output {

struct ExternalResolutionSource {
  std::filesystem::path source_file;
  bool frozen = false;  // the payload was read during analysis and waits in the frozen payload map

  friend bool operator==(const ExternalResolutionSource&, const ExternalResolutionSource&) = default;
};

// What an executed merge unit hands to the materialiser.
struct ResolvedUnitOutput {
  std::string merged_text;
  // Appended to the report when the merged text is written.
  std::vector<model::merge::HandlerResolutionRecord> handler_resolutions;
  std::map<std::string, ExternalResolutionSource, std::less<>> external_sources;  // by game path
  std::set<std::string, std::less<>> keep_existing;                               // game paths
  bool equal_to_base = false;  // the merged tree equals the base game's file

  friend bool operator==(const ResolvedUnitOutput&, const ResolvedUnitOutput&) = default;
};

enum class UnitOutputOutcome : std::uint8_t { Written, ExternalSource, KeptExisting, SkippedAsVanilla };

// Payloads of external sources read during analysis, by source file (compared component by
// component).
using FrozenPayloads = std::map<std::filesystem::path, std::string>;

struct UnitOutputPlace {
  std::filesystem::path staging_root;
  std::optional<std::filesystem::path> prior_output_root;
  // The directories the merged descriptor replaces: the base game is not loaded below them, so
  // an output equal to the base game must still be shipped there.
  std::set<std::string> replaced_directories;
};

// Materialises `unit` at `path` below the staging root and records what it did in `report`.
std::expected<UnitOutputOutcome, error::MergeError> write_unit_output(model::game_path::GamePath path,
                                                                      ResolvedUnitOutput& unit,
                                                                      const UnitOutputPlace& place,
                                                                      const project::ResolutionMap& resolutions,
                                                                      const FrozenPayloads& frozen,
                                                                      model::merge::MergeReport& report);

}  // namespace kelm::merge::output
