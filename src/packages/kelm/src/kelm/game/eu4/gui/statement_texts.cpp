/*
 * Reads plain texts out of parsed statements, either bare list items or key and value pairs,
 * skipping statements of other shapes.
 */
#include "kelm/game/eu4/gui/statement_texts.h"

namespace kelm::game::eu4::gui {

using script::parser::AstStatement;

std::vector<std::string> item_texts(std::span<const AstStatement> statements) {
  std::vector<std::string> out;
  for (const AstStatement& statement : statements)
    if (statement.is_item() && statement.value().is_scalar()) out.push_back(statement.value().scalar().as_text());
  return out;
}

// A list of pairs rather than a map, so a repeated key yields one pair per occurrence, in source
// order.
std::vector<std::pair<std::string, std::string>> scalar_pairs(std::span<const AstStatement> statements) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AstStatement& statement : statements)
    if (statement.is_assignment() && statement.value().is_scalar())
      out.emplace_back(std::string(statement.key()), statement.value().scalar().as_text());
  return out;
}

}  // namespace kelm::game::eu4::gui
