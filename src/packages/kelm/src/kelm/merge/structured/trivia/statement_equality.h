#pragma once
// Statements compared as the game reads them (source positions ignored; a number as written, so
// `1.0` and `1` differ), and the removal of every comment from a statement list. Detached
// trivia are put back into lists that have lost all their own comments.

#include <span>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::structured::trivia {

inline bool statements_equal(const game::eu4::script::parser::AstStatement& a,
                             const game::eu4::script::parser::AstStatement& b) {
  return game::eu4::script::parser::reads_the_same(a, b);
}

inline bool statement_lists_equal(std::span<const game::eu4::script::parser::AstStatement> a,
                                  std::span<const game::eu4::script::parser::AstStatement> b) {
  return game::eu4::script::parser::reads_the_same(a, b);
}

// At every depth, inside the blocks of assignments and of list items.
void strip_comments(std::vector<game::eu4::script::parser::AstStatement>& statements);

// The statement with its block's statements replaced; key, spans and kind are kept.
// Precondition: the statement is an assignment or item with a block value.
game::eu4::script::parser::AstStatement with_block_statements(
    const game::eu4::script::parser::AstStatement& statement,
    std::vector<game::eu4::script::parser::AstStatement> statements);

}  // namespace kelm::merge::structured::trivia
