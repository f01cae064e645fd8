/*
 * Passes progress lines to a replaceable sink or to standard error, under one mutex so that lines
 * from several threads do not mix.
 */
#include "kelm/input/mod_snapshot/progress_lines.h"

#include <cstdio>
#include <mutex>

#include "kelm/logging/progress_heartbeat.h"

namespace kelm::input::mod_snapshot {

namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

ProgressLineSink& current_sink() {
  static ProgressLineSink sink;
  return sink;
}

}  // namespace

void emit_progress_line(std::string_view line, logging::ProgressDetail level) {
  if (!logging::progress_shown(level)) return;
  logging::progress_activity();
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    // Runs under the mutex, which is not recursive: a sink must not emit lines or replace the sink
    // itself.
    current_sink()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

ProgressLineSink set_progress_line_sink(ProgressLineSink sink) {
  std::lock_guard lock(sink_mutex());
  // A moved-from function has no specified content, so the next line must assign it.
  ProgressLineSink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

}  // namespace kelm::input::mod_snapshot
