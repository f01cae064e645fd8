/*
 * Removes comments by rebuilding blocks from the inside out. The list's own comments are erased
 * first; then each remaining statement whose block holds one is replaced by a copy made
 * recursively, each level passing its kept children to the block replacement.
 */
#include "kelm/merge/structured/trivia/statement_equality.h"

#include <algorithm>

#include "kelm/merge/structured/control_flow/statement_queries.h"
#include "kelm/util/assert.h"

namespace kelm::merge::structured::trivia {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

namespace {

// A copy of a semantic statement without comments at any depth.
AstStatement stripped(const AstStatement& s) {
  // A scalar has no nested list, so the recursion ends here with a plain copy.
  if (!s.value().is_block()) return s;
  std::vector<AstStatement> kept;
  kept.reserve(s.value().items().size());
  for (const AstStatement& child : s.value().items())
    if (!child.is_comment()) kept.push_back(stripped(child));
  return with_block_statements(s, std::move(kept));
}

}  // namespace

AstStatement with_block_statements(const AstStatement& statement, std::vector<AstStatement> statements) {
  KELM_ASSERT(!statement.is_comment() && statement.value().is_block(), "only a block's statements are replaced");
  AstValue block = AstValue::block(std::move(statements), statement.value().span());
  // An item has no key to carry over, so the two kinds are built separately.
  if (statement.is_item()) return AstStatement::item(std::move(block), statement.span());
  return AstStatement::assignment(statement.key(), statement.key_span(), std::move(block), statement.span());
}

void strip_comments(std::vector<AstStatement>& statements) {
  // Must come first: the loop below asks each statement for its value and expects only assignments
  // and items.
  std::erase_if(statements, [](const AstStatement& s) { return s.is_comment(); });
  // Only statements that hold a comment are rebuilt; each is rebuilt once, whole.
  for (AstStatement& s : statements)
    if (s.value().is_block() && control_flow::contains_comment(s)) s = stripped(s);
}

}  // namespace kelm::merge::structured::trivia
