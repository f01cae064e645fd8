#pragma once
// Children started for the user (the game, the system opener) must not write into kelm's own
// output or wait on its input, so their standard streams go to the null device.

#include <spawn.h>

namespace kelm::platform::process {

// Adds opening the null device as standard input, output and error to `actions`; 0, or the
// error number of the first addition that failed.
int add_null_standard_streams(posix_spawn_file_actions_t& actions);

}  // namespace kelm::platform::process
