/*
 * Turns one merge plan entry into a marker file: the text comes from the entry, the path from the
 * entry and the staging root, and the last function hands both to stage_text_file and passes its
 * error on.
 */
#include "kelm/merge/output/conflict_markers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/merge/output/staged_text_file.h"

namespace kelm::merge::output {

std::string conflict_marker_text(const model::merge::MergePlanEntry& entry) {
  std::string text = fmt::format("KELM_MERGE_CONFLICT\npath = {}\n", entry.output_path().as_str());
  // Notes "a" and "b" give the single line "notes = a | b"; without notes the line is left out.
  if (!entry.notes.empty()) text += fmt::format("notes = {}\n", fmt::join(entry.notes, " | "));
  text += "contributors =\n";
  for (const auto& contributor : entry.contributors) {
    text += fmt::format("- {} [{}] {}\n", contributor.mod_id, contributor.precedence, contributor.source_path);
  }
  return text;
}

std::filesystem::path conflict_marker_path(const model::merge::MergePlanEntry& entry,
                                           const std::filesystem::path& staging_root) {
  return entry.output_path().to_physical(staging_root / ".kelm" / "conflicts");
}

std::expected<void, error::MergeError> render_conflict_markers(const model::merge::MergePlanEntry& entry,
                                                               const std::filesystem::path& staging_root) {
  return stage_text_file(conflict_marker_path(entry, staging_root), conflict_marker_text(entry));
}

}  // namespace kelm::merge::output
