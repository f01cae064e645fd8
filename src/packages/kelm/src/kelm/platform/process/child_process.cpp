/*
 * Spawns a program from prepared attributes, arguments and environment, then tracks it through one
 * process id. That id is the whole ownership state: spawn sets it, a move hands it on, and
 * try_wait or kill_and_reap resets it to -1 once the child has been waited for. The two share it
 * without a lock, so calls on one object must not overlap.
 */
#include "kelm/platform/process/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "kelm/platform/process/null_streams.h"
#include "kelm/platform/process/spawn_setup.h"

extern char** environ;

namespace kelm::platform::process {
namespace {

// A child in a process group of its own, with no signal blocked, its standard streams on the
// null device and `working_dir` as its working directory; 0, or the error number of the first
// step that failed.
int configure_child(SpawnSetup& setup, const std::filesystem::path& working_dir) {
  if (!setup.ready()) return ENOMEM;
  sigset_t none;
  sigemptyset(&none);
  // The group and the signal mask set below take effect only with these flags; without them the
  // child would inherit both from this process.
  if (const int rc = ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK))
    return rc;
  // Group 0 means a new group numbered after the child's own process id, which kill_and_reap
  // relies on when it signals -pid_.
  if (const int rc = ::posix_spawnattr_setpgroup(setup.attributes(), 0)) return rc;
  if (const int rc = ::posix_spawnattr_setsigmask(setup.attributes(), &none)) return rc;
  if (const int rc = add_null_streams_only(*setup.actions())) return rc;
  return ::posix_spawn_file_actions_addchdir_np(setup.actions(), working_dir.c_str());
}

// The inherited environment with `added` set over it.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    // For "LANG=C" the name is "LANG"; an entry without '=' counts whole as the name, since substr
    // accepts npos as a length.
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [added_name, value] : added) replaced = replaced || added_name == name;
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : added) out.push_back(name + "=" + value);
  return out;
}

// The pointers borrow from `texts`, which must stay alive and unchanged until the spawn call
// returns; the closing null marks the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A child that returned 3 gives code 3; one ended by SIGKILL gives signal 9 and no code.
ExitStatus status_of(int raw) {
  if (WIFEXITED(raw)) return {WEXITSTATUS(raw), std::nullopt};
  if (WIFSIGNALED(raw)) return {std::nullopt, WTERMSIG(raw)};
  return {};
}

}  // namespace

std::expected<ChildProcess, fs::IoError> ChildProcess::spawn(const SpawnOptions& options) {
  const auto failed = [&](int code) {
    return std::unexpected(fs::IoError::os_with_text(
        fs::fs_error(fs::FsOp::Open, options.program, code),
        fmt::format("cannot start {}: {}", options.program.string(), fs::os_error_text(code))));
  };
  SpawnSetup setup;
  if (const int rc = configure_child(setup, options.working_dir)) return failed(rc);
  std::vector<std::string> arguments = {options.program.string()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = child_environment(options.environment);
  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(environment);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so `rc` goes straight into the
  // message.
  if (const int rc = ::posix_spawn(&pid, options.program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                   envp.data())) {
    return failed(rc);
  }
  return ChildProcess(pid);
}

// The source is left at -1, so its destructor does not kill the child that has just moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must be ended before its id is overwritten, or nothing could reap it
    // any more.
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

std::expected<std::optional<ExitStatus>, fs::IoError> ChildProcess::try_wait() {
  if (pid_ < 0) return std::unexpected(fs::IoError::other("child process already reaped"));
  int raw = 0;
  pid_t done = -1;
  do {
    done = ::waitpid(pid_, &raw, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return std::unexpected(fs::IoError::other(fmt::format("cannot wait for process {}: {}", pid_,
                                                                      fs::os_error_text(errno))));
  // With WNOHANG, 0 means the child is still running; the id is kept so that a later call can ask
  // again.
  if (done == 0) return std::nullopt;
  pid_ = -1;
  return status_of(raw);
}

void ChildProcess::kill_and_reap() {
  if (pid_ < 0) return;
  // The child leads its own group (spawned so), so the group id is its process id.
  ::kill(-pid_, SIGKILL);
  int raw = 0;
  // Blocks until the child is gone, retrying when a signal interrupts the wait; another error ends
  // the loop too.
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace kelm::platform::process
