/*
 * Picks, from the alternative the command variant holds, whether a heartbeat runs, and sends its
 * lines out as stage-level progress.
 */
#include "kelm_cli/cli/dispatch/heartbeat.h"

#include "kelm/input/mod_snapshot/progress_lines.h"

namespace kelm_cli::cli::dispatch {

void write_heartbeat_line(std::string_view line) {
  kelm::input::mod_snapshot::emit_progress_line(line, kelm::logging::ProgressDetail::Stage);
}

// A `data` command counts as long-running by its nested subcommand, so `data build` gets a
// heartbeat and its siblings get null. The caller owns the heartbeat.
std::unique_ptr<kelm::logging::ProgressHeartbeat> heartbeat_for(const arg::KelmCliCommands& command) {
  const auto* data = std::get_if<arg::DataArgs>(&command);
  const bool long_running = std::holds_alternative<arg::CheckArgs>(command) ||
                            std::holds_alternative<arg::GraphArgs>(command) ||
                            std::holds_alternative<arg::SimplifyArgs>(command) ||
                            (data != nullptr && std::holds_alternative<arg::DataBuildArgs>(data->command));
  if (!long_running) return nullptr;
  return std::make_unique<kelm::logging::ProgressHeartbeat>(write_heartbeat_line);
}

}  // namespace kelm_cli::cli::dispatch
