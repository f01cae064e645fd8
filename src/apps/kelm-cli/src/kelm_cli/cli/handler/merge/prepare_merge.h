#pragma once
// The request and options of one merge analysis, from the command's arguments and the user
// configuration: which mods go in, which dependency edges are dropped, which project file holds
// the rules, who answers the conflicts the rules leave open, and how many units run at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelm_cli/cli/arg/merge_args.h"
#include "kelm/input/config/config.h"
#include "kelm/input/inspect/current_input.h"
#include "kelm/input/request/input_request.h"
#include "kelm/merge/analyze/merge_options.h"

namespace kelm_cli::cli::handler::merge {

struct PreparedMerge {
  kelm::input::request::InputRequest request;
  kelm::merge::analyze::MergeOptions options;
};

// `inspection` is the current playset's, when the caller already holds one.
std::expected<PreparedMerge, std::string> prepare_merge(const arg::MergeArgs& args, kelm::input::config::Config config,
                                                        std::optional<kelm::input::inspect::CurrentEu4Input> inspection =
                                                            std::nullopt);

// The playset positions that the `--exclude` values name ("#N", "#+N" or an exact mod id);
// the first value that names no mod is the error.
std::expected<std::set<std::uint64_t>, std::string> excluded_positions(
    std::span<const std::string> values, std::span<const kelm::input::inspect::DetectedPlaysetMod> mods);

// The file that receives resolutions chosen at the prompt.
std::filesystem::path project_config_path(const arg::MergeArgs& args, const kelm::input::request::InputSource& source);

enum class ConflictPrompt { None, SimplePrompt, TerminalDialog };

// Who answers open conflicts: nobody with --non-interactive or --confirm; the simple prompt with --cli-prompt;
// else the terminal dialog when standard input and standard output are terminals.
ConflictPrompt choose_conflict_prompt(const arg::MergeArgs& args, bool stdin_and_stdout_are_terminals);

}  // namespace kelm_cli::cli::handler::merge
