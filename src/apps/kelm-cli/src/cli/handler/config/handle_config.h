#pragma once

#include "cli/arg/kelm_cli.h"
#include "cli/command_result.h"
#include "cli/dispatch/config_loading.h"

#include <filesystem>

namespace kelm_cli::cli::handler::config {

// Runs `config` and returns its exit code, or the error that ends it.
CommandResult handle_config(const arg::ConfigArgs& args, dispatch::Config& config, const std::filesystem::path& config_path);

}  // namespace kelm_cli::cli::handler::config
