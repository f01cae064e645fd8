#pragma once
// The merge output must lie apart from every read-only input: an --out that is, contains or
// lies inside a source mod or the game would have that input replaced or written into.

#include <expected>
#include <filesystem>
#include <span>

#include "merge/error/merge_error.h"

namespace kelm::merge::analyze {

// Compares canonically (links resolved, a missing tail appended lexically); a path that cannot
// be made canonical fails with `Io`.
std::expected<void, error::MergeError> check_output_overlap(const std::filesystem::path& output,
                                                            std::span<const std::filesystem::path> input_roots);

}  // namespace kelm::merge::analyze
