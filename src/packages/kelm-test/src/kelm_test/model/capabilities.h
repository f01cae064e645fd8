#pragma once
// What the runner can launch, so that sessions it cannot run are refused before any game starts.
// Header-only, so that the test library checks its sessions without linking the runner.

#include <vector>

#include "kelm/util/assert.h"
#include "kelm_annotation/value/game_scalars.h"

namespace kelm_runner {

struct RunnerCapabilities {
  std::vector<kelm_annotation::value::GameDate> start_dates;  // the dates a session may start at
  bool ai_off = false;          // a session may require the AI to be switched off
  bool shared_session = false;  // several cases may run in one session

  friend bool operator==(const RunnerCapabilities&, const RunnerCapabilities&) = default;
};

// A fresh record each call, so that no caller can change what another one sees.
inline RunnerCapabilities capabilities() {
  const auto start = kelm_annotation::value::GameDate::parse("1444.11.11");
  KELM_ASSERT(start.has_value(), "valid date");
  return RunnerCapabilities{.start_dates = {*start}, .ai_off = true, .shared_session = false};
}

}  // namespace kelm_runner
