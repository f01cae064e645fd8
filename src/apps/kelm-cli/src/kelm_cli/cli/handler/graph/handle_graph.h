#pragma once

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm/graph/export/graph_export_options.h"

#include <expected>
#include <string_view>

namespace kelm_cli::cli::handler::graph {

// Runs `graph` and returns its exit code, or the error that ends it.
CommandResult handle_graph(const arg::GraphArgs& args, dispatch::Config config);

// "kind:name" split at the first ":"; the kind must be one of the six symbol kinds' texts
// exactly. The name may be empty and may hold further colons.
std::expected<kelm::graph::export_::GraphRoot, CommandError> parse_graph_root(std::string_view text);

}  // namespace kelm_cli::cli::handler::graph
