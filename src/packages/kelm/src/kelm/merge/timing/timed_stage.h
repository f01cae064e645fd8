#pragma once
// A timed stage of a merge: "[merge] {name}: start" before the operation, "[merge] {name}: done
// elapsed_ms={ms}" (and a detail built from the result, when given) after it, then the stage
// is recorded in the active timing recording. A stage that fails returns its error like any
// result, so it is printed and recorded too. The lines of the command's own stages show by
// default; those of the stages inside them are detail, shown with -v.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kelm/logging/progress.h"
#include "kelm/logging/timing/stage_timing.h"

namespace kelm::merge::timing {

// Prints the start line and gives the stage's start instant.
Clock::time_point start_stage(std::string_view name,
                              logging::ProgressDetail level = logging::ProgressDetail::Detail);
// Prints the done line (with the detail when it is not empty) and records the stage; `outcome`
// is the word of that line, "failed" for a stage that returned an error.
void finish_stage(std::string_view name, Clock::time_point start, std::string_view detail = {},
                  logging::ProgressDetail level = logging::ProgressDetail::Detail, std::string_view outcome = "done");

template <typename Op>
auto timed_stage(std::string_view name, Op&& op) -> std::invoke_result_t<Op> {
  const Clock::time_point start = start_stage(name);
  if constexpr (std::is_void_v<std::invoke_result_t<Op>>) {
    std::forward<Op>(op)();
    finish_stage(name, start);
  } else {
    auto result = std::forward<Op>(op)();
    finish_stage(name, start);
    return result;
  }
}

// A stage of the command itself, whose two lines show by default. A stage that returns an error
// (a commit rolled back, an analysis stopped) ends with "failed", never "done".
template <typename Op>
auto timed_command_stage(std::string_view name, Op&& op) -> std::invoke_result_t<Op> {
  constexpr logging::ProgressDetail kStage = logging::ProgressDetail::Stage;
  const Clock::time_point start = start_stage(name, kStage);
  auto result = std::forward<Op>(op)();
  bool failed = false;
  if constexpr (requires { result.has_value(); }) failed = !result.has_value();
  finish_stage(name, start, {}, kStage, failed ? "failed" : "done");
  return result;
}

// `detail` maps the operation's result (success or error alike) to the text after the time.
template <typename Op, typename Detail>
auto timed_stage(std::string_view name, Op&& op, Detail&& detail) -> std::invoke_result_t<Op> {
  const Clock::time_point start = start_stage(name);
  auto result = std::forward<Op>(op)();
  const std::string text = std::forward<Detail>(detail)(std::as_const(result));
  finish_stage(name, start, text);
  return result;
}

}  // namespace kelm::merge::timing
