// Cursor lookups over the statement tree.

#include "kelm/game/eu4/editor/schema/interpret/cursor.h"

#include <tuple>

namespace kelm::game::eu4::editor::schema::interpret {
namespace {

using script::parser::AstStatement;
using script::parser::SpanRange;

// Half-open: a span from 10 to 15 covers 14 but not 15, so of two spans that touch, only the
// second covers the shared boundary.
bool covers_offset(const SpanRange& span, std::size_t offset) {
  return span.start.offset <= offset && offset < span.end.offset;
}

// Positions as (line, column) from 1, start inclusive, end exclusive.
bool covers_position(const SpanRange& span, std::size_t line, std::size_t column) {
  // Tuples compare the line first and the column only on equal lines, so a span from (2, 5) to (4,
  // 2) covers (3, 90).
  const auto at = std::tuple(line, column);
  return std::tuple<std::size_t, std::size_t>(span.start.line, span.start.column) <= at &&
         at < std::tuple<std::size_t, std::size_t>(span.end.line, span.end.column);
}

// The bytes key_before_equals accepts while scanning backwards. Anything else, such as a quote, an
// operator or a byte outside ASCII, ends the key.
bool is_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
         c == '.' || c == ':' || c == '@' || c == '_';
}

}  // namespace

// Descends one block per call. `key_path` is taken by value and moved along, and ends up as the
// keys of the blocks around the key found.
std::optional<KeyAtOffset> key_at_offset(std::span<const AstStatement> statements, std::size_t offset,
                                         std::vector<std::string> key_path) {
  for (const auto& s : statements) {
    // Only assignments are searched, so keys inside a block that has no key of its own are not
    // found; key_path_at_position does enter such blocks.
    if (!s.is_assignment()) continue;
    if (covers_offset(s.key_span(), offset)) return KeyAtOffset{std::move(key_path), std::string(s.key()), s.key_span()};
    // Once a block covers the offset its answer is final, even if that is none. This is also why
    // `key_path` may be moved: the loop does not go on to use it.
    if (s.value().is_block() && covers_offset(s.value().span(), offset)) {
      key_path.emplace_back(s.key());
      return key_at_offset(s.value().items(), offset, std::move(key_path));
    }
  }
  // Also the result for an offset on an operator, a scalar value or the space between statements.
  return std::nullopt;
}

// The parser counts lines and columns from 1 and callers from 0, hence the shift: (0, 4) is looked
// up as (1, 5). Offsets in statement_at_offset need none.
std::optional<std::size_t> statement_at_position(std::span<const AstStatement> statements, std::size_t line,
                                                 std::size_t byte_column) {
  for (std::size_t i = 0; i < statements.size(); ++i)
    if (covers_position(statements[i].span(), line + 1, byte_column + 1)) return i;
  return std::nullopt;
}

std::optional<std::size_t> statement_at_offset(std::span<const AstStatement> statements, std::size_t offset) {
  for (std::size_t i = 0; i < statements.size(); ++i)
    if (covers_offset(statements[i].span(), offset)) return i;
  return std::nullopt;
}

std::vector<std::string> key_path_at_position(std::span<const AstStatement> statements, std::size_t line,
                                              std::size_t byte_column, std::vector<std::string> key_path) {
  for (const auto& s : statements) {
    // Comments are ruled out before their value is asked for. Only the value's span counts, so a
    // cursor on a block's own key belongs to the enclosing block.
    if (s.is_comment() || !s.value().is_block() || !covers_position(s.value().span(), line + 1, byte_column + 1))
      continue;
    // A block without a key is entered but adds nothing: inside `a = { { b = { } } }` the
    // innermost path is a, b.
    if (s.is_assignment()) key_path.emplace_back(s.key());
    return key_path_at_position(s.value().items(), line, byte_column, std::move(key_path));
  }
  // No deeper block holds the position, so the keys gathered so far are the answer; at the top
  // level that is an empty path.
  return key_path;
}

std::optional<std::string> key_before_equals(std::string_view line) {
  // The last "=" decides when a line holds several assignments: "a = b c = " gives "c".
  const auto equals = line.rfind('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // `key = { ` opens a block: what follows is a key of that block, not the value of `key`.
  if (line.find_first_of("{}", equals) != std::string_view::npos) return std::nullopt;
  auto before = line.substr(0, equals);
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t' || before.back() == '\r' ||
                             before.back() == '\n' || before.back() == '\f' || before.back() == '\v'))
    before.remove_suffix(1);
  auto start = before.size();
  while (start > 0 && is_key_byte(before[start - 1])) --start;
  // Nothing that can be a key stands directly before the "=", as when the line starts with it or
  // the key is quoted.
  if (start == before.size()) return std::nullopt;
  return std::string(before.substr(start));
}

}  // namespace kelm::game::eu4::editor::schema::interpret
