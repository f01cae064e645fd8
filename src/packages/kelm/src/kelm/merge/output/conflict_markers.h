#pragma once
// The text that stands in place of a file the merge left as a manual conflict: it is not
// script, so nobody ships it by accident, and it names the mods that collided.

#include <expected>
#include <filesystem>
#include <string>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output {

// "KELM_MERGE_CONFLICT", the output path, the notes (when any) and one line per contributor.
std::string conflict_marker_text(const model::merge::MergePlanEntry& entry);

// Where the marker of the entry goes: below the merged mod's ".kelm", at the entry's output
// path, so that the game never loads it as script.
std::filesystem::path conflict_marker_path(const model::merge::MergePlanEntry& entry,
                                           const std::filesystem::path& staging_root);

// Writes the marker text at `conflict_marker_path`.
std::expected<void, error::MergeError> render_conflict_markers(const model::merge::MergePlanEntry& entry,
                                                               const std::filesystem::path& staging_root);

}  // namespace kelm::merge::output
