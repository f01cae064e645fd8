#pragma once
// Level names and the mapping from the command line's verbosity to the log layer's level.

#include "kelm/logging/log.h"

#include <string_view>

namespace kelm::logging {

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR" or "OFF".
std::string_view level_name(Level level);

// n = times -v minus times -q: 0 is WARN, 1 INFO, 2 DEBUG, 3 or more TRACE, -1 ERROR,
// -2 or less OFF.
Level level_for_verbosity(int n);

// True when an event of `event` level passes a threshold of `threshold`; OFF passes nothing.
bool passes(Level event, Level threshold);

}  // namespace kelm::logging
