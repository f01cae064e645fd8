#pragma once

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"

#include <filesystem>
#include <iosfwd>

namespace kelm_cli::cli::handler::config {

// Runs `config` and returns its exit code, or the error that ends it; prints on standard output.
CommandResult handle_config(const arg::ConfigArgs& args, dispatch::Config& config, const std::filesystem::path& config_path);

// The subcommands, printing to `out`.
CommandResult handle_set(const arg::SetConfigArgs& args, dispatch::Config& config,
                         const std::filesystem::path& config_path, std::ostream& out);
CommandResult handle_show(const dispatch::Config& config, bool json, std::ostream& out);

// The debug form of the arguments of `set`, as the INFO line shows them.
std::string set_args_debug_text(const arg::SetConfigArgs& args);

}  // namespace kelm_cli::cli::handler::config
