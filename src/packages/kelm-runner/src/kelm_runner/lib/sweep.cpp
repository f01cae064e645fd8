#include "kelm_runner/lib/sweep.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "kelm_runner/lib/remove_tree.h"
#include "kelm_runner/lib/runtime_base.h"
#include "kelm/platform/fs/lock.h"

namespace kelm_runner {
namespace {

using Clock = std::chrono::system_clock;

std::optional<struct stat> lstat_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

Clock::time_point modification_time(const struct stat& st) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                       std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// True when `dir` is a runtime layer that nobody exempted and that is older than `max_age`.
bool stale_layer(const std::filesystem::path& dir, Clock::duration max_age, Clock::time_point now) {
  const auto dir_stat = lstat_of(dir);
  if (!dir_stat || !S_ISDIR(dir_stat->st_mode)) return false;
  const auto marker = lstat_of(dir / kRuntimeMarker);
  if (!marker || !S_ISREG(marker->st_mode)) return false;
  struct stat exemption {};
  if (::lstat((dir / kPlayerRuntimeMarker).c_str(), &exemption) == 0 || errno != ENOENT) return false;
  const Clock::time_point modified = modification_time(*dir_stat);
  if (modified > now) return false;
  return now - modified > max_age;
}

}  // namespace

void sweep_runtime_base(const std::filesystem::path& base, Clock::duration max_age, Clock::time_point now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path dir = it->path();
    if (!stale_layer(dir, max_age, now)) continue;
    // A layer's age counts from its creation, so a long session's layer is old but alive:
    // its owner holds the marker locked, and a layer whose marker cannot be locked at once stays.
    auto lock = kelm::platform::fs::FileLock::try_acquire(dir / kRuntimeMarker, kelm::platform::fs::LockMode::Exclusive);
    if (!lock || !*lock) continue;
    remove_tree(dir);
  }
}

}  // namespace kelm_runner
