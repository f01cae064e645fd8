#pragma once
// The private directory beside the output into which a merge analysis writes every file: owned
// by the analysed merge and deleted with it, unless the commit has moved its content away.

#include <expected>
#include <filesystem>
#include <utility>

#include "merge/error/merge_error.h"

namespace kelm::merge::analyze {

class AnalysisDirectory {
 public:
  AnalysisDirectory() = default;
  // Takes over an existing directory.
  explicit AnalysisDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  // A fresh ".kelm-merge-analysis-" directory with random characters in `parent`.
  static std::expected<AnalysisDirectory, error::MergeError> create_in(const std::filesystem::path& parent);

  AnalysisDirectory(AnalysisDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  AnalysisDirectory& operator=(AnalysisDirectory&& other) noexcept;
  AnalysisDirectory(const AnalysisDirectory&) = delete;
  AnalysisDirectory& operator=(const AnalysisDirectory&) = delete;
  ~AnalysisDirectory() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Deletes the directory with everything in it (links inside are unlinked, not followed);
  // errors are ignored: what is left is a stale hidden directory, never data of the user.
  void remove();

 private:
  std::filesystem::path path_;
};

}  // namespace kelm::merge::analyze
