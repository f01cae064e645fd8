#pragma once
// The fraction widths that numeric normalisation takes out of numbers (1.50 is merged as 1.5),
// recorded per key path and canonical text so that merged output can show them again.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::numeric {

// Key path of an assignment (its enclosing keys and its own) → canonical number text → the
// largest count of fraction digits an input showed for it.
using FractionDigitTable =
    std::map<std::vector<std::string>, std::map<std::string, unsigned, std::less<>>, std::less<>>;

// Pads the numbers of assignments (at any depth of assignment blocks; list items keep their text)
// with trailing zeros up to the recorded width. `prefix` is the key path above `statements`.
void restore_fraction_digits(const FractionDigitTable& table, std::span<const std::string> prefix,
                             std::vector<game::eu4::script::parser::AstStatement>& statements);

}  // namespace kelm::merge::numeric
