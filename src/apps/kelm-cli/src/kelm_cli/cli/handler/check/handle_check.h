#pragma once

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"

#include <filesystem>

namespace kelm_cli::cli::handler::check {

// Runs `check` and returns its exit code, or the error that ends it.
CommandResult handle_check(const arg::CheckArgs& args, dispatch::Config config);

}  // namespace kelm_cli::cli::handler::check
