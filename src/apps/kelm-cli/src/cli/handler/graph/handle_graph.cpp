/*
 * Ends `graph` with the not-available error, reading neither arguments nor configuration.
 */
#include "cli/handler/graph/handle_graph.h"

namespace kelm_cli::cli::handler::graph {

CommandResult handle_graph(const arg::GraphArgs&, dispatch::Config) {
  return std::unexpected(not_available("graph"));
}

}  // namespace kelm_cli::cli::handler::graph
