#pragma once
// What a session run shares with its caller: where the game and the runtime live, the
// cancellation flag and time limit, and the running game itself, so that the caller's second
// interrupt can end the game and put the player's files back from another thread.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "kelm_runner/layout/profile_snapshot.h"
#include "kelm/platform/process/child_process.h"

namespace kelm_runner {

struct GameEnvironment {
  std::filesystem::path game_root;     // the game installation
  std::filesystem::path runtime_base;  // where runtime layers are made
  std::optional<std::filesystem::path> user_dir;  // the player's real user directory
};

// The game process of the session that runs now, with the snapshot of the player's files.
// Every use of the process goes through its lock, so the process is never signalled after it
// was reaped.
class RunningGame {
 public:
  // Ends the running game and puts back the player's files; nothing when no game runs. Safe
  // from any thread.
  void abandon();

  // Used by the session run: starts the game with the lock held, so an abandon from another
  // thread either comes first (and no game starts) or finds the game and the snapshot to put
  // back. The error says why no game started.
  std::expected<void, kelm::platform::fs::IoError> launch(const kelm::platform::process::SpawnOptions& command,
                                                          const std::optional<layout::ProfileSnapshot>* snapshot);
  // Without waiting: the status once the game has ended; none while it runs or when the query
  // fails.
  std::optional<kelm::platform::process::ExitStatus> poll();
  // Kills and reaps the game; failures are ignored.
  void stop();
  // The game has ended: puts back the player's files and forgets the game and the snapshot.
  // The files are put back under the lock, so an abandon that comes meanwhile waits for them
  // instead of finding nothing to do and letting the process end halfway through a file. True
  // when none of the files had changed (or they were already put back by an abandon).
  bool finish();

 private:
  std::mutex mutex_;
  std::optional<kelm::platform::process::ChildProcess> child_;
  const std::optional<layout::ProfileSnapshot>* snapshot_ = nullptr;
  bool abandoned_ = false;
};

struct RunControl {
  // Set by the caller (its interrupt handler); read at every poll without a lock.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::chrono::steady_clock::duration timeout = std::chrono::seconds(0);
  std::shared_ptr<RunningGame> running = std::make_shared<RunningGame>();
};

}  // namespace kelm_runner
