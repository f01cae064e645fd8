#pragma once
// Writing a whole text file below the staging root in place: the analysis directory is ours
// and moved into the output only by the commit, so no temporary name and rename are needed.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/merge/error/merge_error.h"
#include "kelm/platform/fs/error.h"

namespace kelm::merge::output {

// Creates the missing ancestors of `path` (mode 0777 before the process mask), then writes
// `text` as the whole file (mode 0666 before the mask), replacing an earlier file. An earlier
// symbolic link at `path` is removed, never written through, so that no byte leaves the root.
std::expected<void, platform::fs::FsError> write_staged_text_file(const std::filesystem::path& path,
                                                                  std::string_view text);

// The same, with a failure as the merge's I/O error.
std::expected<void, error::MergeError> stage_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kelm::merge::output
