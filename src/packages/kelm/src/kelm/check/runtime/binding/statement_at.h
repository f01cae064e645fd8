#pragma once
// Finds the statement that a definition's recorded position names in its file's syntax tree.

#include <cstdint>
#include <span>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::check::runtime::binding {

// The statement at (line, column): an assignment whose key starts there, else a match inside its
// block, else an assignment whose value starts there, else a statement whose span holds the
// position (both ends included); comments are skipped. Null when none.
const game::eu4::script::parser::AstStatement* statement_at(
    std::span<const game::eu4::script::parser::AstStatement> statements, std::uint64_t line, std::uint64_t column);

}  // namespace kelm::check::runtime::binding
