#pragma once
// Children started for the user (the game, the system opener) must not write into kelm's own
// output or wait on its input, so their standard streams go to the null device; nor may they
// keep kelm's other descriptors (a lock, a pipe, an output file) open after kelm lets go of them.

#include <spawn.h>

namespace kelm::platform::process {

// Adds opening the null device as standard input, output and error, and closing every
// descriptor from 3 up, to `actions`; 0, or the error number of the first addition that failed.
int add_null_streams_only(posix_spawn_file_actions_t& actions);

}  // namespace kelm::platform::process
