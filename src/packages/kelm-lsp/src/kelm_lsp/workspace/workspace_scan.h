#pragma once
// Which files of one scan target the workspace indexes: the script files of the fixed script
// directories and the graphical culture types, the localisation files, and the files that list
// the other script files of common and map as candidates for the rules' type lists. A directory that
// cannot be read is told as a warning and the walk goes on.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_lsp {

struct TargetFiles {
  std::vector<std::filesystem::path> scripts;       // sorted by components, no repeats
  std::vector<std::filesystem::path> localisation;  // unsorted
  // The other script files under common and map, of which the build reads those that list the
  // names the rules' types take for keys (province ids, areas, trade nodes, buildings): neither
  // indexed nor diagnosed.
  std::vector<std::filesystem::path> type_lists;  // sorted by components
};

// The files of the modifier, on_actions, opinion modifier, faction and diplomatic action folders
// are indexed without their own text diagnostics (an editor that opens one gets them): the
// snapshot gives them the findings `kelm check` gives, unresolved calls and required localisation.
bool indexed_for_navigation_only(std::string_view game_path);

TargetFiles scan_target_files(const std::filesystem::path& root, std::vector<std::string>& warnings);

}  // namespace kelm_lsp
