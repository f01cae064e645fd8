#include "kelm/platform/process/null_streams.h"

#include <fcntl.h>

namespace kelm::platform::process {

int add_null_streams_only(posix_spawn_file_actions_t& actions) {
  if (const int rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0)) return rc;
  if (const int rc = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) return rc;
  if (const int rc = ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)) return rc;
  // Not every descriptor of the process is opened close-on-exec (a library's, an inherited one).
  return ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

}  // namespace kelm::platform::process
