/*
 * Finds the statement that a line and column belong to, by a depth-first search in source order
 * that returns the first match, or null when there is none. The result points into the caller's
 * statements and lives no longer than they do.
 */
#include "check/runtime/binding/statement_at.h"

#include <utility>

namespace kelm::check::runtime::binding {
namespace {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::Span;
using Position = std::pair<std::uint64_t, std::uint64_t>;

Position position_of(const Span& span) { return {span.line, span.column}; }

}  // namespace

const AstStatement* statement_at(std::span<const AstStatement> statements, std::uint64_t line, std::uint64_t column) {
  const Position at{line, column};
  for (const auto& statement : statements) {
    if (statement.is_comment()) continue;
    // Tested before descending, so a position on a key gives the assignment itself.
    if (statement.is_assignment() && position_of(statement.key_span().start) == at) return &statement;
    const auto& value = statement.value();
    // Children come before the statement's own span, so the innermost statement wins; the
    // enclosing one is returned only when no child matches.
    if (value.is_block()) {
      if (const auto* inner = statement_at(value.items(), line, column)) return inner;
    }
    if (statement.is_assignment() && position_of(value.span().start) == at) return &statement;
    const auto span = statement.span();
    // Pairs compare by line first and then by column, so (3,40) lies between (2,5) and (4,1). Both
    // ends are inclusive.
    if (position_of(span.start) <= at && at <= position_of(span.end)) return &statement;
  }
  return nullptr;
}

}  // namespace kelm::check::runtime::binding
