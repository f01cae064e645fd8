#include "kelm/platform/process/detached_removal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "kelm/platform/process/park_for_removal.h"
#include "kelm/platform/process/spawn_setup.h"

extern char** environ;

namespace kelm::platform::process {
namespace {

constexpr int kLockFd = 3;  // the lock, or the pipe end whose closing starts the removal

// A parked tree no removal has touched for this long was left by one that was killed.
constexpr std::chrono::hours kStaleAfter{1};

// A child in a session of its own, its standard streams on the null device and `lock_fd` as its
// descriptor 3, the only other one it keeps; false when the set-up could not be made.
bool configure_detached(SpawnSetup& setup, int lock_fd) {
  posix_spawn_file_actions_t* actions = setup.actions();
  return setup.ready() && ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         ::posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
         ::posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
         ::posix_spawn_file_actions_adddup2(actions, lock_fd, kLockFd) == 0 &&
         ::posix_spawn_file_actions_addclosefrom_np(actions, kLockFd + 1) == 0 &&
         ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSID) == 0;
}

}  // namespace

bool remove_tree_detached(const std::filesystem::path& dir, int lock_fd) {
  SpawnSetup setup;
  if (!configure_detached(setup, lock_fd)) return false;
  // The shell puts rm in the background and ends at once: rm becomes the init process's child.
  std::string script = "rm -rf -- \"$@\" &";
  std::string name = "kelm-remove";
  std::vector<std::string> targets = {park_for_removal(dir).value_or(dir).string()};
  for (const auto& stale : stale_parked_trees(kStaleAfter))
    if (stale != targets.front()) targets.push_back(stale.string());
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(), name.data()};
  for (auto& target : targets) argv.push_back(target.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", setup.actions(), setup.attributes(), argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool remove_after_exit(const std::vector<std::filesystem::path>& paths) {
  int held_open[2] = {-1, -1};
  if (::pipe2(held_open, O_CLOEXEC) != 0) return false;
  bool started = false;
  {
    SpawnSetup setup;
    if (configure_detached(setup, held_open[0])) {
      // `read` ends at the pipe's end of file, once the write end closes with this process.
      std::string script = "read _ <&3; exec rm -rf -- \"$@\"";
      std::string name = "kelm-remove";
      std::vector<std::string> targets;
      for (const auto& path : paths) targets.push_back(path.string());
      std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(), name.data()};
      for (auto& target : targets) argv.push_back(target.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      started = ::posix_spawn(&pid, "/bin/sh", setup.actions(), setup.attributes(), argv.data(), environ) == 0;
    }
  }
  ::close(held_open[0]);
  // The write end stays open, on purpose, until the process ends.
  if (!started) ::close(held_open[1]);
  return started;
}

}  // namespace kelm::platform::process
