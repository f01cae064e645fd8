#pragma once
// Texts read off a statement list: the bare words of a list block and the scalar settings of a
// block. The GUI migration reads region area lists and localisation settings this way.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::game::eu4::gui {

// The scalar text of each item (a value without key); assignments, comments and block items are
// passed over.
std::vector<std::string> item_texts(std::span<const script::parser::AstStatement> statements);

// (key, scalar text) of each assignment whose value is a scalar; block values and comments are
// passed over.
std::vector<std::pair<std::string, std::string>> scalar_pairs(std::span<const script::parser::AstStatement> statements);

}  // namespace kelm::game::eu4::gui
