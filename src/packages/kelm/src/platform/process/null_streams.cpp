/*
 * Queues three opens as spawn actions, reading on descriptor 0 and writing on 1 and 2, which run
 * in the child when it is spawned.
 */
#include "platform/process/null_streams.h"

#include <fcntl.h>

namespace kelm::platform::process {

int add_null_standard_streams(posix_spawn_file_actions_t& actions) {
  if (const int rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) return rc;
  if (const int rc = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) return rc;
  return ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
}

}  // namespace kelm::platform::process
