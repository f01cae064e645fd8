/*
 * Chooses between inspecting an explicit source, inspecting the current input and listing repairs,
 * according to which alternative the parsed command holds. All three print to standard output.
 */
#include "kelm_cli/cli/handler/input/handle_input.h"

#include "kelm_cli/cli/handler/input/inspect.h"
#include "kelm_cli/cli/handler/input/repair.h"
#include "kelm/input/inspect/current_input.h"

#include <iostream>

namespace kelm_cli::cli::handler::input {

CommandResult handle_input(const arg::InputArgs& args, dispatch::Config config) {
  CommandResult result = 0;
  if (const auto* inspect = std::get_if<arg::InputInspectArgs>(&args.command)) {
    if (inspect->source_path) result = inspect_source(*inspect->source_path, inspect->format, config, std::cout);
    else result = print_current_input(kelm::input::inspect::inspect_current_eu4_input(), inspect->format, std::cout);
  } else {
    result = print_repair(std::get<arg::InputRepairArgs>(args.command), kelm::input::inspect::inspect_current_eu4_input(),
                          std::cout);
  }
  // The flush comes before the return on failure too, so lines already printed are not held back.
  std::cout.flush();
  return result;
}

}  // namespace kelm_cli::cli::handler::input
