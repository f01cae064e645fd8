#pragma once
// `kelm graph --modules`: the module report of the playset, with the edges of the merge trace
// that an earlier merge with provenance left in the same output directory.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm_cli/cli/arg/kelm_cli.h"
#include "kelm_cli/cli/command_result.h"
#include "kelm_cli/cli/dispatch/config_loading.h"
#include "kelm/model/merge/merge_trace.h"

namespace kelm_cli::cli::handler::graph {

CommandResult handle_graph_modules(const arg::GraphArgs& args, dispatch::Config config);

// The edges of "{out}/.kelm/kelm-merge-trace.json" when it is a regular file, none when it is
// not; a file that cannot be read or parsed fails as "{trace path}: {reader's text}".
std::expected<std::optional<std::vector<kelm::model::merge::MergeTraceEdge>>, std::string> read_trace_edges(
    const std::filesystem::path& out);

}  // namespace kelm_cli::cli::handler::graph
