#pragma once
// `plugin plan`: the load order of a playset's plug-ins on the installed game, or what stops it.

#include "kelm_cli/cli/arg/plugin_args.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"

namespace kelm_cli::cli::handler::plugin {

// Exit code 1 when the plan is not launchable, in either format.
CommandResult plan_playset(const arg::PluginPlanArgs& args, const dispatch::Config& config);

}  // namespace kelm_cli::cli::handler::plugin
