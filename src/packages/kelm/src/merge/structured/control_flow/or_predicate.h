#pragma once
// Conditional triggers inside an OR block (an alternative holding an `if`/`else` chain) rewritten
// as plain logic after the merge.
//
// Stand-in: reading trigger lists into guards needs the guard model of the control-flow lowering,
// which is not in yet, so no list is rewritten and every caller keeps its merged statements.

#include <optional>
#include <vector>

#include "game/eu4/script/parser/ast.h"

namespace kelm::merge::structured::control_flow {

// A replacement for the statements, or nothing to keep them.
std::optional<std::vector<game::eu4::script::parser::AstStatement>> simplify_or_predicate(
    const std::vector<game::eu4::script::parser::AstStatement>& statements);

}  // namespace kelm::merge::structured::control_flow
