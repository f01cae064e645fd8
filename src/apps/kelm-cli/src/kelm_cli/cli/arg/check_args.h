/*
 * Holds the values of one parsed `check` command line, with the defaults for options not given.
 */
#pragma once
// Record of `check`.

#include "kelm_cli/cli/arg/value_enums.h"

#include <filesystem>
#include <optional>

namespace kelm_cli::cli::arg {

// The record itself enforces no rule between fields; declare_check states which options clash or
// need each other.
struct CheckArgs {
  // Empty means the launcher's current playset, which resolve_input_source looks up.
  std::optional<std::filesystem::path> playset_path;
  OutputFormatArg format = OutputFormatArg::Text;
  std::optional<std::filesystem::path> output;
  bool strict = false;
  AnalysisModeArg analysis_mode = AnalysisModeArg::Semantic;
  ChannelArg channel = ChannelArg::All;
  std::optional<std::filesystem::path> parse_issue_report;
  bool no_game_base = false;
  bool no_color = false;
  bool fix = false;
  bool unsafe_fixes = false;
  bool diff = false;
  std::optional<std::filesystem::path> patch_mod;
  bool in_place = false;
  std::optional<std::filesystem::path> restore;
  std::optional<std::filesystem::path> config;

  bool operator==(const CheckArgs&) const = default;
};

}  // namespace kelm_cli::cli::arg
