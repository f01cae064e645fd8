/*
 * Names the levels, maps a verbosity count to a threshold and compares events with thresholds.
 */
#include "kelm/logging/level.h"

namespace kelm::logging {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "OFF";
  }
  return "OFF";
}

Level level_for_verbosity(int n) {
  if (n >= 3) return Level::Trace;
  if (n == 2) return Level::Debug;
  if (n == 1) return Level::Info;
  if (n == 0) return Level::Warn;
  if (n == -1) return Level::Error;
  return Level::Off;
}

// Relies on Level being declared in rising severity: Warn (3) passes Info (2), Debug (1) does not.
// Off (5) is ruled out first, or as an event it would pass.
bool passes(Level event, Level threshold) {
  if (event == Level::Off || threshold == Level::Off) return false;
  return static_cast<int>(event) >= static_cast<int>(threshold);
}

}  // namespace kelm::logging
