#include "kelm/merge/analyze/analysis_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "kelm/platform/fs/identity.h"
#include "kelm/platform/fs/random_name.h"
#include "kelm/platform/fs/remove_tree.h"
#include "kelm/platform/process/detached_removal.h"

namespace kelm::merge::analyze {
namespace {

constexpr std::string_view kAnalysisPrefix = ".kelm-merge-analysis-";
constexpr std::string_view kValidationPrefix = ".kelm-merge-validation-";

// The directory `name` of `parent_fd`, opened and locked without waiting; invalid when it is not
// a directory or another holder has it.
platform::fs::UniqueFd lock_analysis_directory_at(int parent_fd, const char* name) {
  platform::fs::UniqueFd fd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return {};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
  return fd;
}

}  // namespace

std::expected<AnalysisDirectory, error::MergeError> AnalysisDirectory::create_in(const std::filesystem::path& parent) {
  constexpr int kAttempts = 65536;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path path = parent / (std::string(kAnalysisPrefix) + platform::fs::random_name_chars(6));
    if (::mkdir(path.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(
          error::MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Create, path, errno)));
    }
    if (auto owned = adopt_created(std::move(path))) return std::move(*owned);
  }
  return std::unexpected(error::MergeError::from_io(platform::fs::IoError::other("too many temporary files exist")));
}

AnalysisDirectory& AnalysisDirectory::operator=(AnalysisDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
    lock_ = std::move(other.lock_);
    leftover_ = std::move(other.leftover_);
  }
  return *this;
}

std::optional<AnalysisDirectory> AnalysisDirectory::adopt_created(std::filesystem::path path) {
  platform::fs::UniqueFd lock = lock_analysis_directory_at(AT_FDCWD, path.c_str());
  if (!lock.valid() || !platform::fs::names_open_file(path, lock.get())) return std::nullopt;
  return AnalysisDirectory(std::move(path), std::move(lock));
}

void AnalysisDirectory::remove_in_background() {
  if (path_.empty()) return;
  if (!lock_.valid() || !platform::process::remove_tree_detached(path_, lock_.get())) return remove();
  path_.clear();
  lock_.reset();  // the removal holds the lock now
}

void AnalysisDirectory::remove() {
  if (path_.empty()) return;
  (void)platform::fs::remove_tree(path_);
  path_.clear();
  leftover_.release();
  lock_.reset();  // only once the directory is gone
}

std::size_t sweep_stale_analysis_directories(const std::filesystem::path& parent) {
  platform::fs::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd.valid()) return 0;
  auto names = platform::fs::directory_entry_names(parent_fd.get(), parent);
  if (!names) return 0;
  std::size_t swept = 0;
  for (const std::string& name : *names) {
    if (!name.starts_with(kAnalysisPrefix) && !name.starts_with(kValidationPrefix)) continue;
    const platform::fs::UniqueFd held = lock_analysis_directory_at(parent_fd.get(), name.c_str());
    if (!held.valid()) continue;
    // Removed while locked, so that no new owner can take the name over in between; a killed
    // merge leaves its whole output, whose unlinking this run need not wait for.
    if (platform::process::remove_tree_detached(parent / name, held.get()) ||
        platform::fs::remove_tree_at(parent_fd.get(), name, parent / name))
      ++swept;
  }
  return swept;
}

}  // namespace kelm::merge::analyze
