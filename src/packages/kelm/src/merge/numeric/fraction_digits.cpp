/*
 * Pads numbers in a statement tree with trailing zeros up to the width a table gives for their key
 * path and exact text. One path vector is shared by the whole recursion: each assignment pushes
 * its key, handles its value and pops the key again, so the path always names the current
 * statement.
 */
#include "merge/numeric/fraction_digits.h"

#include <string_view>

namespace kelm::merge::numeric {
namespace {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;
using game::eu4::script::parser::ScalarValue;

// "1.250" shows 3 digits, "5" shows none.
unsigned shown_fraction_digits(std::string_view text) {
  const auto point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<unsigned>(text.size() - point - 1);
}

// The width must not be below the digits shown, since the subtraction is unsigned. "1.5" at width
// 3 becomes "1.500", and "2" at width 2 becomes "2.00".
std::string padded(std::string_view text, unsigned width) {
  std::string out(text);
  const unsigned shown = shown_fraction_digits(text);
  if (text.find('.') == std::string_view::npos) out += '.';
  out.append(width - shown, '0');
  return out;
}

void restore_list(const FractionDigitTable& table, std::vector<std::string>& path, std::vector<AstStatement>& statements);

// The statement with its value replaced; the key and the spans are kept.
AstStatement with_value(const AstStatement& s, AstValue value) {
  return AstStatement::assignment(s.key(), s.key_span(), std::move(value), s.span());
}

void restore_statement(const FractionDigitTable& table, std::vector<std::string>& path, AstStatement& s) {
  if (!s.is_assignment()) return;
  path.emplace_back(s.key());
  const AstValue& value = s.value();
  if (value.is_block()) {
    // The items are restored in a copy, from which the block is built anew with its old span.
    std::vector<AstStatement> items(value.items().begin(), value.items().end());
    restore_list(table, path, items);
    s = with_value(s, AstValue::block(std::move(items), value.span()));
  } else if (value.scalar().is_number()) {
    const auto by_path = table.find(path);
    if (by_path != table.end()) {
      const std::string_view text = value.scalar().text();
      // A number whose text is not listed under its path stays as written.
      const auto width = by_path->second.find(std::string(text));
      if (width != by_path->second.end() && width->second > shown_fraction_digits(text))
        s = with_value(s, AstValue::scalar(ScalarValue::number(padded(text, width->second)), value.span()));
    }
  }
  path.pop_back();
}

void restore_list(const FractionDigitTable& table, std::vector<std::string>& path, std::vector<AstStatement>& statements) {
  for (AstStatement& s : statements) restore_statement(table, path, s);
}

}  // namespace

void restore_fraction_digits(const FractionDigitTable& table, std::span<const std::string> prefix,
                             std::vector<AstStatement>& statements) {
  // Avoids rebuilding every block when there is nothing to look up.
  if (table.empty()) return;
  std::vector<std::string> path(prefix.begin(), prefix.end());
  restore_list(table, path, statements);
}

}  // namespace kelm::merge::numeric
