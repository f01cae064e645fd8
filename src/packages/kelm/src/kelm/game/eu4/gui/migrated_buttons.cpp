/*
 * Rewrites custom GUI definitions so that chosen buttons are never shown. Each top-level statement
 * is reduced to its definition name, looked up in the set of hidden names, and either copied
 * unchanged or rebuilt with its own potential replaced by one that is always false. The same shape
 * of potential is what the hidden check recognises.
 */
#include "kelm/game/eu4/gui/migrated_buttons.h"

#include <algorithm>

namespace kelm::game::eu4::gui {

using script::parser::AstStatement;
using script::parser::AstValue;
using script::parser::ScalarValue;

std::optional<std::string> custom_definition_name(const AstStatement& statement) {
  if (!statement.is_assignment() || !statement.key().starts_with("custom_") || !statement.value().is_block())
    return std::nullopt;
  for (const AstStatement& child : statement.value().items()) {
    if (child.is_assignment() && child.key() == "name" && child.value().is_scalar())
      return child.value().scalar().as_text();
  }
  return std::nullopt;
}

AstStatement hiding_statement() {
  std::vector<AstStatement> never;
  never.push_back(AstStatement::assignment("always", {}, AstValue::scalar(ScalarValue::identifier("no"), {}), {}));
  return AstStatement::assignment("potential", {}, AstValue::block(std::move(never), {}), {});
}

// One matching potential is enough, even beside others. The block must hold that single statement:
// { always = no } counts, while { always = no is_free = yes } does not.
bool is_hidden(std::span<const AstStatement> definition) {
  return std::ranges::any_of(definition, [](const AstStatement& child) {
    if (!child.is_assignment() || child.key() != "potential" || !child.value().is_block()) return false;
    const auto items = child.value().items();
    return items.size() == 1 && items[0].is_assignment() && items[0].key() == "always" && items[0].value().is_scalar() &&
           items[0].value().scalar().as_text() == "no";
  });
}

// Only direct children are filtered; a potential nested in another block is kept.
std::vector<AstStatement> without_potential(std::span<const AstStatement> statements) {
  std::vector<AstStatement> out;
  out.reserve(statements.size());
  for (const AstStatement& statement : statements)
    if (!statement.is_assignment() || statement.key() != "potential") out.push_back(statement);
  return out;
}

HiddenButtons hide_migrated_buttons(std::span<const AstStatement> statements, const std::set<std::string, std::less<>>& hidden) {
  HiddenButtons out;
  out.statements.reserve(statements.size());
  for (const AstStatement& statement : statements) {
    const auto name = custom_definition_name(statement);
    if (!name || statement.value().items().empty() || !hidden.contains(*name)) {
      out.statements.push_back(statement);
      continue;
    }
    // The old potentials go first, so the inserted one is the only one left. For example { name =
    // a potential = { x = y } effect = { } } becomes { name = a potential = { always = no } effect
    // = { } }.
    std::vector<AstStatement> block = without_potential(statement.value().items());
    const auto named = std::ranges::find_if(block, [](const AstStatement& s) { return s.is_assignment() && s.key() == "name"; });
    block.insert(named == block.end() ? block.begin() : named + 1, hiding_statement());
    // The rebuilt definition keeps the key and the source spans of the original.
    out.statements.push_back(
        AstStatement::assignment(statement.key(), statement.key_span(), AstValue::block(std::move(block), statement.value().span()),
                                 statement.span()));
    // Set for each rewritten definition, including one that was already hidden.
    out.changed = true;
  }
  return out;
}

}  // namespace kelm::game::eu4::gui
