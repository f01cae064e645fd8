#pragma once
// Paths a run makes and removes itself (temporary files, staging and analysis folders), known to
// the interrupt reaction: a run ended by Ctrl-C or SIGTERM removes them before it exits, so that
// nothing half-made stays beside the user's files.

#include <cstdint>
#include <filesystem>
#include <mutex>

namespace kelm::platform::process {

// While alive, `path` (a file or a folder) is removed should the process end on an interrupt.
// Releasing or destroying it forgets the path (the owner removed it or made it final).
class Leftover {
 public:
  Leftover() = default;
  explicit Leftover(const std::filesystem::path& path);
  Leftover(Leftover&& other) noexcept : id_(other.id_) { other.id_ = 0; }
  Leftover& operator=(Leftover&& other) noexcept;
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  ~Leftover() { release(); }

  void release();

 private:
  std::uint64_t id_ = 0;
};

// Holds off `remove_leftovers` while a registered path is switched into its final place (a
// staging folder renamed over the output): removal never races the switch, and after it the
// staging name holds only what is to go.
[[nodiscard]] std::unique_lock<std::mutex> hold_leftover_removal();

// Removes every path still registered, newest first. Called by the interrupt reaction just before
// the process exits; the registry stays usable afterwards.
void remove_leftovers();

}  // namespace kelm::platform::process
