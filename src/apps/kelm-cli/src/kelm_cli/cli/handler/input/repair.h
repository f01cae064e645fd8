#pragma once
// `input repair`: lists the mods that cannot be analysed (or the mods named by `--mod`) with
// their Workshop pages and, with `--open`, opens those pages in Steam. Changes nothing itself.

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm/input/inspect/current_input.h"

#include <iosfwd>

namespace kelm_cli::cli::handler::input {

CommandResult print_repair(const arg::InputRepairArgs& args, const kelm::input::inspect::CurrentEu4Input& input,
                           std::ostream& out);

}  // namespace kelm_cli::cli::handler::input
