#include "cli/handler/check/handle_check.h"

#include <iostream>

#include "cli/handler/check/repair_mode.h"

namespace kelm_cli::cli::handler::check {

CommandResult handle_check(const arg::CheckArgs& args, dispatch::Config config) {
  if (args.restore) return run_restore_mode(*args.restore, std::cout);
  if (args.fix || args.diff) return run_repair_mode(args, config, std::cout);
  if (args.unsafe_fixes) return std::unexpected(CommandError("--unsafe-fixes applies with --fix or --diff"));
  return std::unexpected(not_available("check"));
}

}  // namespace kelm_cli::cli::handler::check
