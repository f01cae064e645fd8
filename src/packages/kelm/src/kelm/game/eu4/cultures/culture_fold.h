#pragma once
// The game's override rule for the culture files of one contributor: a culture defined again by
// a later file replaces the earlier definition, also from another group, and repeated group
// blocks merge into the first.

#include <map>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::cultures {

// One message per culture that two or more groups define (groups in file order), in culture
// name order: the last group is the one that wins, the earlier ones are listed in backquotes.
std::vector<std::string> culture_redefinition_warnings(const std::map<std::string, std::vector<std::string>>& groups_of);

// Folds the module document (the contributor's culture files joined in load order) in place:
// every group once, at its first block, holding its fields and cultures in load order; each
// group field with its last value within the group; each culture once, in the group of its last
// definition. Returns the redefinition warnings; leaves the file untouched when nothing folds.
std::vector<std::string> fold_culture_redefinitions(script::parser::AstFile& file);

}  // namespace kelm::game::eu4::cultures
