#pragma once
// Event files often close an `if` chain that already set a ruler on every path with an `else`
// that defines an empty fallback ruler. After a merge such an `else` can follow a chain whose
// every branch defines one; there it can never run, so it goes.

#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::structured::merge {

void drop_redundant_ruler_fallbacks(std::vector<game::eu4::script::parser::AstStatement>& statements);

}  // namespace kelm::merge::structured::merge
