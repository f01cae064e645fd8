/*
 * Parses the arguments and takes one of three ways out: a parse exit that ends the process here,
 * the browser, or a dispatched command. Failures of the last two come back as a CommandError for
 * the caller to report.
 */
#include "kelm_cli/main/run_cli.h"

#include "kelm_cli/cli/arg/parse.h"
#include "kelm_cli/cli/dispatch/dispatch.h"
#include "kelm/logging/layers.h"
#include "kelm/logging/progress.h"
#include "kelm_cli/tui/browser/run.h"

#include <cstdio>
#include <cstdlib>

namespace kelm_cli::main {

cli::CommandResult run_cli(std::span<const std::string> args) {
  cli::arg::ParseOutcome outcome = cli::arg::parse_kelm_cli(args);
  if (auto* exit = std::get_if<cli::arg::ParseExit>(&outcome)) {
    std::fwrite(exit->out.data(), 1, exit->out.size(), stdout);
    std::fwrite(exit->err.data(), 1, exit->err.size(), stderr);
    std::fflush(stdout);
    std::exit(exit->status);
  }
  const cli::arg::KelmCli& parsed = std::get<cli::arg::KelmCli>(outcome);

  // The browser returns before any logging layer is installed. Its own exit status, such as 2
  // without a terminal, passes through as a result, not an error.
  if (!parsed.command) {
    auto status = tui::browser::run();
    if (!status) return std::unexpected(cli::CommandError(status.error().display()));
    return *status;
  }

  // Both calls need the parsed command and verbosity, and they run before dispatch so that the
  // command starts with logging in place.
  auto installed =
      kelm::logging::install_standard_layers(cli::dispatch::logging_settings(*parsed.command, parsed.verbosity));
  if (!installed) return std::unexpected(cli::CommandError::from(installed.error()));
  kelm::logging::configure_progress(cli::dispatch::command_name(*parsed.command), parsed.verbosity.level());

  return cli::dispatch::dispatch_command(*parsed.command);
}

}  // namespace kelm_cli::main
