#pragma once
// Localisation files of a mod or the game as a set: finding them on disk, and the definitions
// of all localisation files among a list of game paths.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::localisation {

// True when the native file name's extension is "yml" or "yaml", ignoring ASCII case (a name
// that only starts with a dot has none).
[[nodiscard]] bool has_localisation_extension(const std::filesystem::path& path);

// The root and the entries under "localisation" and "common/localisation" (exact case); other
// directories are not entered. Symbolic links are not followed.
[[nodiscard]] std::vector<profile::WalkEntry> walk_localisation_files(const std::filesystem::path& root);

// The definitions of every localisation file among `paths` (loadable, below "localisation" or
// "common/localisation", extension yml or yaml), sorted by path (component-wise), line, column,
// key and mod, without exact repeats. Issues and duplicates of the files are dropped.
[[nodiscard]] std::vector<model::semantic::LocalisationDefinition> localisation_definitions_in_files(
    std::string_view mod_id, const std::filesystem::path& mod_root, std::span<const model::game_path::GamePathBuf> paths);

struct LocalisationRecords {
  std::vector<model::semantic::LocalisationDefinition> definitions;
  std::vector<model::semantic::LocalisationDuplicate> duplicates;  // keys a file defines twice
};

// The same, with the keys each file defines twice in one language section, in path and line
// order.
[[nodiscard]] LocalisationRecords localisation_records_in_files(std::string_view mod_id,
                                                                const std::filesystem::path& mod_root,
                                                                std::span<const model::game_path::GamePathBuf> paths);

}  // namespace kelm::game::eu4::script::localisation
