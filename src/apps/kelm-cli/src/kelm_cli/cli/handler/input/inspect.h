#pragma once
// `input inspect`: the current EU4 input as the terminal browser sees it, or a summary of an
// explicit playset or project file.

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm/input/inspect/current_input.h"
#include "kelm/input/resolve/input_views.h"

#include <filesystem>
#include <iosfwd>
#include <string>

namespace kelm_cli::cli::handler::input {

// Prints an inspection as text or JSON; exit code 2 when it is blocked, else 0.
CommandResult print_current_input(const kelm::input::inspect::CurrentEu4Input& input, arg::OutputFormatArg format,
                                  std::ostream& out);

// The report lines of an inspection, each ending in a newline.
std::string current_input_text(const kelm::input::inspect::CurrentEu4Input& input);

// Resolves `source` (a playset or a kelm.toml project) and prints its summary. JSON describes
// only the current input: with it, nothing is resolved and the command fails.
CommandResult inspect_source(const std::filesystem::path& source, arg::OutputFormatArg format,
                             const dispatch::Config& config, std::ostream& out);

// The summary lines, each ending in a newline.
std::string input_summary_text(const kelm::input::resolve::InputSummary& summary);

}  // namespace kelm_cli::cli::handler::input
