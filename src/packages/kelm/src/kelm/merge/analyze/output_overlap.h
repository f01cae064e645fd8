#pragma once
// The merge output must lie apart from every read-only input: an --out that is, contains or
// lies inside a source mod, the game or a file the merge reads would have that input replaced
// or written into.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::analyze {

// Compares canonically (links resolved, a missing tail appended lexically); a path that cannot
// be made canonical fails with `Io`.
std::expected<void, error::MergeError> check_output_overlap(const std::filesystem::path& output,
                                                            std::span<const std::filesystem::path> input_roots);

// The files a merge reads besides the mods: its input source (a playset or project file, or a
// mod directory) and its project file, named by `--config` or found as "kelm.toml" beside the
// source. A replaced output that held one would take the user's file with it.
std::vector<std::filesystem::path> read_inputs_of(const std::filesystem::path& source,
                                                  const std::optional<std::filesystem::path>& project_path);

}  // namespace kelm::merge::analyze
