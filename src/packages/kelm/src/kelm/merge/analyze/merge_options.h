#pragma once
// What the merge command decided before the analysis starts: where the output goes, which
// dependency edges are dropped, which project file holds the rules, who answers conflicts, how
// many units run at once and the switches that change how files merge.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/project/applied_dep_override.h"

namespace kelm::merge::analyze {

struct MergeOptions {
  std::filesystem::path output_dir;
  // The project file's overrides first, then those of the command line.
  std::vector<project::AppliedDepOverride> dep_overrides;
  // An explicit project file; absent: discovered beside the input source.
  std::optional<std::filesystem::path> project_path;
  // Where interactively chosen resolutions are appended; present only with an interactive handler.
  std::optional<std::filesystem::path> resolution_persist_path;
  std::optional<std::string> playset_fingerprint;
  std::size_t workers = 1;  // at least 1
  std::shared_ptr<resolution::conflict_handler::ConflictHandler> conflict_handler;  // none: rules only
  bool use_game_base = true;
  bool include_base = false;
  bool gui_scroll_merge = false;
  bool force = false;
  bool ignore_replace_path = false;
  bool provenance = false;
  // Whether a commit may follow: only then are the analysed files pushed to the disk while they
  // are frozen. An analysis only looked at (the browser's, a merge without --confirm that cannot
  // ask) is discarded, and would otherwise wait on that writing as its files are removed.
  bool commit_may_follow = true;
};

}  // namespace kelm::merge::analyze
