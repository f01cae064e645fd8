#pragma once

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"



namespace kelm_cli::cli::handler::data {

// Runs `data` and returns its exit code, or the error that ends it.
CommandResult handle_data(const arg::DataArgs& args, dispatch::Config config);

}  // namespace kelm_cli::cli::handler::data
