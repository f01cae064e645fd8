#pragma once
// The commands that can run for long without a word (check, graph, simplify, data build, the
// analysis of merge) keep a progress heartbeat: a line at least every two seconds.

#include <memory>
#include <string_view>

#include "kelm/logging/progress_heartbeat.h"
#include "kelm_cli/cli/arg/kelm_cli.h"

namespace kelm_cli::cli::dispatch {

// Writes one heartbeat line to the progress stream.
void write_heartbeat_line(std::string_view line);

// The heartbeat of `command`, or nothing for a command that is short or talks to the user (merge
// starts its own around the analysis).
std::unique_ptr<kelm::logging::ProgressHeartbeat> heartbeat_for(const arg::KelmCliCommands& command);

}  // namespace kelm_cli::cli::dispatch
