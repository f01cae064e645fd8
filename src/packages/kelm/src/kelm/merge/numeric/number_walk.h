#pragma once
// The walk shared by the numeric passes: every number value of an assignment, at any depth of
// assignment blocks, handed to a rule with its key path. List items and their blocks, comments,
// and non-number scalars (a quoted number is a string) are passed over.
//
// Blocks are rebuilt only where a number changed, so a pass that changes nothing copies nothing.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::numeric {

// `rule(path, key, text)` gives the new text of a number, or nothing to keep it. `path` holds
// the keys of the enclosing assignments, outermost first, and is left as it was found.
template <typename Rule>
std::optional<std::vector<game::eu4::script::parser::AstStatement>> rewrite_numbers(
    std::span<const game::eu4::script::parser::AstStatement> statements, std::vector<std::string>& path, Rule& rule) {
  using game::eu4::script::parser::AstStatement;
  using game::eu4::script::parser::AstValue;
  using game::eu4::script::parser::ScalarValue;
  std::optional<std::vector<AstStatement>> out;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const AstStatement& s = statements[i];
    std::optional<AstValue> value;
    if (s.is_assignment()) {
      const AstValue& v = s.value();
      if (v.is_block()) {
        path.emplace_back(s.key());
        if (auto items = rewrite_numbers(v.items(), path, rule)) value = AstValue::block(std::move(*items), v.span());
        path.pop_back();
      } else if (v.scalar().is_number()) {
        if (auto text = rule(std::as_const(path), s.key(), v.scalar().text()))
          value = AstValue::scalar(ScalarValue::number(*text), v.span());
      }
    }
    if (!value) {
      if (out) out->push_back(s);
      continue;
    }
    if (!out) out.emplace(statements.begin(), statements.begin() + static_cast<std::ptrdiff_t>(i));
    out->push_back(AstStatement::assignment(s.key(), s.key_span(), std::move(*value), s.span()));
  }
  return out;
}

template <typename Rule>
void rewrite_numbers_in_place(std::vector<game::eu4::script::parser::AstStatement>& statements,
                              std::vector<std::string>& path, Rule& rule) {
  if (auto changed = rewrite_numbers(std::span<const game::eu4::script::parser::AstStatement>(statements), path, rule))
    statements = std::move(*changed);
}

// Characters after the first "." of a number text; 0 without one.
inline unsigned fraction_width(std::string_view text) {
  const auto point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<unsigned>(text.size() - point - 1);
}

}  // namespace kelm::merge::numeric
