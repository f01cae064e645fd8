#pragma once
// The culture family's documents: which game paths belong to it, and what a culture module
// document defines (its groups, group fields and cultures).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::game::eu4::cultures {

// The first family of the content-family table that accepts the path is the one rooted at
// "common/cultures".
bool is_culture_document(model::game_path::GamePath path);

// What a culture module document defines, by name and place; the blocks stay in the document.
struct CultureIndex {
  std::map<std::string, CultureLocation> groups;                   // at the group's key
  std::map<std::string, std::vector<std::string>> group_metadata;  // each group's field keys, in document order
  std::map<std::string, std::pair<std::string, CultureLocation>> cultures;  // culture -> (group, at its key)

  friend bool operator==(const CultureIndex&, const CultureIndex&) = default;
};

// What the hierarchy walk records of the document under its relative path, kept even where the
// walk made findings: reporting those is the culture plan's business.
CultureIndex index_culture_document(const script::ParsedScriptFile& document);

}  // namespace kelm::game::eu4::cultures
