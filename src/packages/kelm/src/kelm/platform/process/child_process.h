#pragma once
// A child program started directly (no shell), watched without blocking and killed at will:
// what the game runner needs of the game's process.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelm/platform/fs/io_error.h"

namespace kelm::platform::process {

struct SpawnOptions {
  std::filesystem::path program;  // started as given, not looked up on PATH
  std::vector<std::string> arguments;  // after the program's own name
  std::filesystem::path working_dir;
  // Set on top of the inherited environment, replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> environment;
};

// How a reaped child ended: an exit code, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

class ChildProcess {
 public:
  // Starts the program with its standard streams on the null device, in a process group of
  // its own (a terminal's interrupt reaches only this program) and with no signal blocked.
  // A program that cannot be started gives "cannot start {program}: {system error}".
  static std::expected<ChildProcess, fs::IoError> spawn(const SpawnOptions& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is killed and reaped: it never outlives its owner.
  ~ChildProcess() { kill_and_reap(); }

  pid_t id() const { return pid_; }

  // Without waiting: the status once the child has ended (it is then reaped), none while it
  // runs. The failure of the query itself is an error.
  std::expected<std::optional<ExitStatus>, fs::IoError> try_wait();

  // Kills the child's whole process group and waits for the child to end. Failures (a child
  // that has already ended, say) are ignored; a reaped child is left alone, so its id, which
  // the system may have given to another process, is never signalled.
  void kill_and_reap();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_ = -1;  // -1 once reaped
};

}  // namespace kelm::platform::process
