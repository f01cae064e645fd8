/*
 * Refuses a merge output that overlaps an input root, comparing both in canonical form and
 * stopping at the first clash. A second function lists the input files a merge reads; neither
 * calls the other, so a caller has to pass that list on as roots.
 */
#include "kelm/merge/analyze/output_overlap.h"

#include <system_error>

#include <fmt/format.h>

#include "kelm/platform/fs/canonical.h"

namespace kelm::merge::analyze {

std::expected<void, error::MergeError> check_output_overlap(const std::filesystem::path& output,
                                                            std::span<const std::filesystem::path> input_roots) {
  auto canonical_output = platform::fs::canonicalize_existing_prefix(output);
  if (!canonical_output) return std::unexpected(error::MergeError::from_fs(canonical_output.error()));
  for (const auto& root : input_roots) {
    auto canonical_root = platform::fs::canonicalize_existing_prefix(root);
    if (!canonical_root) return std::unexpected(error::MergeError::from_fs(canonical_root.error()));
    // Both directions count: "/mods/a/out" lies inside the root "/mods/a", and "/mods" contains
    // it.
    if (platform::fs::path_within(*canonical_output, *canonical_root) ||
        platform::fs::path_within(*canonical_root, *canonical_output)) {
      return std::unexpected(error::MergeError::validation(
          std::nullopt, fmt::format("merge output {} overlaps the read-only input {}; choose a separate --out directory",
                                    output.string(), root.string())));
    }
  }
  return {};
}

std::vector<std::filesystem::path> read_inputs_of(const std::filesystem::path& source,
                                                  const std::optional<std::filesystem::path>& project_path) {
  std::vector<std::filesystem::path> paths;
  if (!source.empty()) paths.push_back(source);
  if (project_path) {
    // A named project file is listed without a check that it exists, and it replaces the search
    // beside the source.
    if (*project_path != source) paths.push_back(*project_path);
  } else {
    // A bare "set.json" has no parent path, so "." stands in and the candidate is "./kelm.toml".
    const std::filesystem::path beside = (source.has_parent_path() ? source.parent_path() : ".") / "kelm.toml";
    std::error_code ec;
    if (beside != source && std::filesystem::is_regular_file(beside, ec)) paths.push_back(beside);
  }
  return paths;
}

}  // namespace kelm::merge::analyze
