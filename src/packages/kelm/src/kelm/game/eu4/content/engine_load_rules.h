#pragma once
// The engine's database loading rules for game version 1.37.5: which directory and file-name
// glob each engine database class reads, and the class a game path belongs to.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/glob/glob.h"

namespace kelm::game::eu4::content {

struct FileSelection {
  std::string directory;           // compared byte for byte with a path's parent
  platform::glob::Glob files;      // matched against the file name
};

struct RuleFile {
  std::string game_version;
  // Class name to its selections, classes in ascending byte order, selections in document order.
  std::map<std::string, std::vector<FileSelection>, std::less<>> databases;
};

// The one game version the embedded rules describe.
inline constexpr std::string_view kEngineRulesGameVersion = "1.37.5";

// The version text in the form "{digits}.{digits}.{digits}" after trimming white space and one
// leading "v" or "V"; none for any other form.
std::optional<std::string> normalize_game_version(std::string_view version);

// The embedded rules when `version` names 1.37.5, else none. Loads them on first acceptance;
// an embedded document that cannot be read stops the process.
const RuleFile* load_rules_for_version(std::string_view version);

// Reads a rules document: `game_version` and `databases` required, other keys ignored, a field
// given twice an error, a class given twice replaced by its later entry; every glob compiled
// (separators literal, case-sensitive).
std::expected<RuleFile, std::string> read_rule_file(std::string_view text);

// The one class whose rules cover `path`; none when no class does; an error text when two do.
std::expected<std::optional<std::string_view>, std::string> engine_database_for_path(const RuleFile& rules,
                                                                                     model::game_path::GamePath path);

}  // namespace kelm::game::eu4::content
