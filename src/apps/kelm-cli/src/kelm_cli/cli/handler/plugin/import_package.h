#pragma once
// `plugin import`: an extracted package directory, or an upstream release bound to a built-in
// adapter, validated and installed into the store.

#include "kelm_cli/cli/arg/plugin_args.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"

namespace kelm_cli::cli::handler::plugin {

CommandResult import_package(const arg::PluginImportArgs& args, const dispatch::Config& config);

}  // namespace kelm_cli::cli::handler::plugin
