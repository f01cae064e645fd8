#pragma once
// The private directory beside the output into which a merge analysis writes every file: owned
// by the analysed merge and deleted with it, unless the commit has moved its content away. The
// owner holds an exclusive lock on the directory itself for as long as it lives, so that a later
// run can tell the directory of a live analysis from one that a killed run left behind.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <utility>

#include "kelm/merge/error/merge_error.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/process/leftovers.h"

namespace kelm::merge::analyze {

class AnalysisDirectory {
 public:
  AnalysisDirectory() = default;
  // Takes over an existing directory (without its lock).
  explicit AnalysisDirectory(std::filesystem::path path) : path_(std::move(path)), leftover_(path_) {}
  // A fresh ".kelm-merge-analysis-" directory with random characters in `parent`, locked.
  static std::expected<AnalysisDirectory, error::MergeError> create_in(const std::filesystem::path& parent);
  // Takes over, locked, a directory the caller has just created; none when another holder has
  // it or it is gone.
  static std::optional<AnalysisDirectory> adopt_created(std::filesystem::path path);

  AnalysisDirectory(AnalysisDirectory&& other) noexcept
      : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)), leftover_(std::move(other.leftover_)) {}
  AnalysisDirectory& operator=(AnalysisDirectory&& other) noexcept;
  AnalysisDirectory(const AnalysisDirectory&) = delete;
  AnalysisDirectory& operator=(const AnalysisDirectory&) = delete;
  ~AnalysisDirectory() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Deletes the directory with everything in it (links inside are unlinked, not followed);
  // errors are ignored: what is left is a stale hidden directory, never data of the user.
  void remove();
  // The same, left to a process of its own that keeps the lock until it is done, so that the
  // caller does not wait for a large tree to be unlinked; removed here when no such process
  // can start.
  void remove_in_background();

 private:
  AnalysisDirectory(std::filesystem::path path, platform::fs::UniqueFd lock)
      : path_(std::move(path)), lock_(std::move(lock)), leftover_(path_) {}

  std::filesystem::path path_;
  platform::fs::UniqueFd lock_;  // the directory, opened and locked
  platform::process::Leftover leftover_;  // removed should an interrupt end the process
};

// Deletes every ".kelm-merge-analysis-" and ".kelm-merge-validation-" directory in `parent` whose
// lock nobody holds: the run that made it was killed before it could clean up. The removal runs
// in a process of its own, holding the lock. Returns how many go; a directory that cannot be
// listed or removed is left as it is.
std::size_t sweep_stale_analysis_directories(const std::filesystem::path& parent);

}  // namespace kelm::merge::analyze
