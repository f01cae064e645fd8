#pragma once
// Paths a run makes and removes itself (temporary files, staging and analysis folders, the lock
// file beside an output), known to the interrupt reaction: a run ended by an interrupt removes
// them as it exits, so that nothing half-made stays beside the user's files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

namespace kelm::platform::process {

// While alive, `path` (a file or a folder) is removed should the process end on an interrupt.
// Releasing or destroying it forgets the path (the owner removed it or made it final).
class Leftover {
 public:
  Leftover() = default;
  explicit Leftover(const std::filesystem::path& path);
  // A lock file held open at `lock_fd`: removed only while `path` still names that file, since
  // once its holder has let it go another run may lock a new file of the same name.
  Leftover(const std::filesystem::path& path, int lock_fd);
  Leftover(Leftover&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  Leftover& operator=(Leftover&& other) noexcept;
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  ~Leftover() { release(); }

  void release();

 private:
  std::uint64_t id_ = 0;
};

// Holds off the removal while a registered path is switched into its final place (a staging
// folder renamed over the output): removal never races the switch, and after it the staging
// name holds only what is to go.
[[nodiscard]] std::unique_lock<std::mutex> hold_leftover_removal();

// Ends the process with `status`, skipping every exit handler (other threads still run and own
// what they would free). Lock files go at once; the folders and temporary files are moved out of
// sight at once (see park_for_removal) and removed in a process of their own that starts once this one has ended, so that no thread of this process can add to
// a folder being removed and a large tree never delays the exit. `last_words` runs just before the
// exit, while no registered path can be switched into place.
[[noreturn]] void exit_removing_leftovers(int status, const std::function<void()>& last_words = {});

}  // namespace kelm::platform::process
