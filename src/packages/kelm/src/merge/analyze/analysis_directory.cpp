/*
 * Creates and owns a temporary directory that is deleted with its owner. An empty path means that
 * nothing is owned, and moves rely on this to leave exactly one owner.
 */
#include "merge/analyze/analysis_directory.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs/random_name.h"
#include "platform/fs/remove_tree.h"

namespace kelm::merge::analyze {

std::expected<AnalysisDirectory, error::MergeError> AnalysisDirectory::create_in(const std::filesystem::path& parent) {
  constexpr int kAttempts = 65536;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::filesystem::path path = parent / (".kelm-merge-analysis-" + platform::fs::random_name_chars(6));
    // `mkdir` fails on an existing name, so success means the directory is new and belongs to this
    // object.
    if (::mkdir(path.c_str(), 0777) == 0) return AnalysisDirectory(std::move(path));
    // Only a name collision is worth another try; other errors are returned at once.
    if (errno != EEXIST) {
      return std::unexpected(
          error::MergeError::from_fs(platform::fs::fs_error(platform::fs::FsOp::Create, path, errno)));
    }
  }
  return std::unexpected(error::MergeError::from_io(platform::fs::IoError::other("too many temporary files exist")));
}

AnalysisDirectory& AnalysisDirectory::operator=(AnalysisDirectory&& other) noexcept {
  if (this != &other) {
    // The directory held so far must go first, or overwriting the path would leave it on disk.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void AnalysisDirectory::remove() {
  if (path_.empty()) return;
  (void)platform::fs::remove_tree(path_);
  path_.clear();
}

}  // namespace kelm::merge::analyze
