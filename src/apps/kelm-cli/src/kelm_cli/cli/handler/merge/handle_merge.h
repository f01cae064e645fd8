#pragma once

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"

#include <filesystem>

namespace kelm_cli::cli::handler::merge {

// Runs `merge`: prepare, analyse, print the review, commit when allowed, print the report, list
// the merged mod in the launcher, and record the run's timings. Returns the exit code, or the
// error that ends it.
CommandResult handle_merge(const arg::MergeArgs& args, dispatch::Config config);

}  // namespace kelm_cli::cli::handler::merge
