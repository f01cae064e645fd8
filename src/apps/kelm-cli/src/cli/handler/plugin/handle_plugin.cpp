/*
 * Ends `plugin` with the not-available error, reading neither arguments nor configuration.
 */
#include "cli/handler/plugin/handle_plugin.h"

namespace kelm_cli::cli::handler::plugin {

CommandResult handle_plugin(const arg::PluginArgs&, dispatch::Config) {
  return std::unexpected(not_available("plugin"));
}

}  // namespace kelm_cli::cli::handler::plugin
