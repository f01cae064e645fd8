#include "kelm/check/runtime/binding/statement_at.h"

#include <utility>

namespace kelm::check::runtime::binding {
namespace {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::Span;
using Position = std::pair<std::uint64_t, std::uint64_t>;

Position position_of(const Span& span) { return {span.line, span.column}; }

// `prune`: skip a statement whose span does not hold the position, with everything inside it. A
// statement's key, value and nested statements lie within its span, so this finds what the full
// walk finds without walking every definition before the one looked for.
const AstStatement* find(std::span<const AstStatement> statements, const Position& at, bool prune) {
  for (const auto& statement : statements) {
    if (statement.is_comment()) continue;
    const auto span = statement.span();
    const bool holds = position_of(span.start) <= at && at <= position_of(span.end);
    if (prune && !holds) continue;
    if (statement.is_assignment() && position_of(statement.key_span().start) == at) return &statement;
    const auto& value = statement.value();
    if (value.is_block()) {
      if (const auto* inner = find(value.items(), at, prune)) return inner;
    }
    if (statement.is_assignment() && position_of(value.span().start) == at) return &statement;
    if (holds) return &statement;
  }
  return nullptr;
}

}  // namespace

const AstStatement* statement_at(std::span<const AstStatement> statements, std::uint64_t line, std::uint64_t column) {
  const Position at{line, column};
  if (const auto* found = find(statements, at, true)) return found;
  // A tree rebuilt around broken text may hold a node outside its parent's span: only then can
  // the full walk find what the pruned one missed.
  return find(statements, at, false);
}

}  // namespace kelm::check::runtime::binding
