#pragma once
// Which files of one scan target the workspace indexes: the script files of the fixed script
// directories and the graphical culture types, the localisation files, and the files that list
// the map's provinces and province groups. A directory that
// cannot be read is told as a warning and the walk goes on.

#include <filesystem>
#include <string>
#include <vector>

namespace kelm_lsp {

struct TargetFiles {
  std::vector<std::filesystem::path> scripts;       // sorted by components, no repeats
  std::vector<std::filesystem::path> localisation;  // unsorted
  // Read only for the names the rules' types take from them (province ids, areas, regions,
  // trade nodes): neither indexed nor diagnosed.
  std::vector<std::filesystem::path> type_lists;  // sorted by components
};

TargetFiles scan_target_files(const std::filesystem::path& root, std::vector<std::string>& warnings);

}  // namespace kelm_lsp
