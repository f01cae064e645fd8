/*
 * Runs one child process for two threads, a session and whoever interrupts it, with each method
 * holding the same mutex for its whole body. A launch stores the child and a pointer to the
 * caller's snapshot; abandoning or finishing restores the files through that pointer and then
 * clears it, so the later of the two finds nothing left to restore.
 */
#include "kelm_runner/lib/run_control.h"

namespace kelm_runner {

void RunningGame::abandon() {
  const std::lock_guard lock(mutex_);
  abandoned_ = true;
  if (child_) child_->kill_and_reap();
  if (snapshot_ != nullptr) layout::restore_profile(*snapshot_);
  snapshot_ = nullptr;
}

std::expected<void, kelm::platform::fs::IoError> RunningGame::launch(
    const kelm::platform::process::SpawnOptions& command, const std::optional<layout::ProfileSnapshot>* snapshot) {
  const std::lock_guard lock(mutex_);
  // The flag is never cleared, so an abandoned object refuses every later launch.
  if (abandoned_)
    return std::unexpected(kelm::platform::fs::IoError::other("the run was interrupted before the game started"));
  auto child = kelm::platform::process::ChildProcess::spawn(command);
  if (!child) return std::unexpected(std::move(child.error()));
  child_ = std::move(*child);
  // Only the address is kept, so the caller's snapshot must live until finish or abandon has run.
  snapshot_ = snapshot;
  return {};
}

std::optional<kelm::platform::process::ExitStatus> RunningGame::poll() {
  const std::lock_guard lock(mutex_);
  if (!child_) return std::nullopt;
  auto status = child_->try_wait();
  if (!status) return std::nullopt;
  return *status;
}

void RunningGame::stop() {
  const std::lock_guard lock(mutex_);
  if (child_) child_->kill_and_reap();
}

bool RunningGame::finish() {
  const std::lock_guard lock(mutex_);
  child_.reset();
  const bool intact = snapshot_ == nullptr || layout::restore_profile(*snapshot_);
  snapshot_ = nullptr;
  return intact;
}

}  // namespace kelm_runner
