/*
 * Reports one stage of a check: the constructor announces it and starts the clock, and done()
 * records the timing and logs the end line with the elapsed milliseconds.
 */
#include "kelm/check/check_stage.h"

#include <fmt/format.h>

#include "kelm/logging/log.h"
#include "kelm/logging/progress.h"
#include "kelm/logging/progress_heartbeat.h"

namespace kelm::check {

using logging::kCheckProgressTarget;
using logging::Level;

CheckStage::CheckStage(std::string_view name) : name_(name) {
  logging::progress_stage(name_);
  // One line a stage by default, when it ends; -v adds the start lines.
  if (logging::progress_shown(logging::ProgressDetail::Detail))
    logging::log_fields(Level::Info, kCheckProgressTarget, {}, "check {}: start", name_);
  // Read last, so the time spent announcing the stage is not counted in it.
  start_ = merge::timing::Clock::now();
}

void CheckStage::done(const std::string& summary) {
  // Taken before the timing is recorded and logged, which keeps that work out of the logged
  // figure.
  const auto elapsed = merge::timing::duration_ms(merge::timing::Clock::now() - start_);
  merge::timing::record_stage(fmt::format("check {}", name_), start_);
  // Without a summary the field is left out rather than logged empty.
  if (summary.empty()) {
    logging::log_fields(Level::Info, kCheckProgressTarget, {logging::field("elapsed_ms", elapsed)}, "check {}: done",
                        name_);
  } else {
    logging::log_fields(Level::Info, kCheckProgressTarget,
                        {logging::field("elapsed_ms", elapsed), logging::field("summary", summary)}, "check {}: done",
                        name_);
  }
}

}  // namespace kelm::check
