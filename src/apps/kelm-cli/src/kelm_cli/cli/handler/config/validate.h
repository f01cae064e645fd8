#pragma once
// `config validate`: the configuration's findings, one line each.

#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"

#include <iosfwd>

namespace kelm_cli::cli::handler::config::validate {

// Prints "[LEVEL] field - message" per finding; exits 0 whatever the levels.
CommandResult handle_validate(const dispatch::Config& config, std::ostream& out);

}  // namespace kelm_cli::cli::handler::config::validate
