/*
 * Rejects a merge output that overlaps an input, comparing canonical paths and stopping at the
 * first overlap or path error.
 */
#include "merge/analyze/output_overlap.h"

#include <fmt/format.h>

#include "platform/fs/canonical.h"

namespace kelm::merge::analyze {

std::expected<void, error::MergeError> check_output_overlap(const std::filesystem::path& output,
                                                            std::span<const std::filesystem::path> input_roots) {
  // Only the existing part has to resolve, so an output directory that has not been created yet
  // can be checked.
  auto canonical_output = platform::fs::canonicalize_existing_prefix(output);
  if (!canonical_output) return std::unexpected(error::MergeError::from_fs(canonical_output.error()));
  for (const auto& root : input_roots) {
    auto canonical_root = platform::fs::canonicalize_existing_prefix(root);
    if (!canonical_root) return std::unexpected(error::MergeError::from_fs(canonical_root.error()));
    // Both directions count: with the input /g/mods, the output /g/mods/out lies inside it and the
    // output /g contains it.
    if (platform::fs::path_within(*canonical_output, *canonical_root) ||
        platform::fs::path_within(*canonical_root, *canonical_output)) {
      // The message shows the paths as the caller gave them, not their canonical forms.
      return std::unexpected(error::MergeError::validation(
          std::nullopt, fmt::format("merge output {} overlaps the read-only input {}; choose a separate --out directory",
                                    output.string(), root.string())));
    }
  }
  return {};
}

}  // namespace kelm::merge::analyze
