/*
 * Finds where a modifier is defined and used by walking the semantic index, and decides whether a
 * word in a document names one. Definitions are resource references of four fixed kinds, while
 * uses are scalar assignments that the shared modifier rule accepts. The cursor functions start
 * from a prepared navigation context. The returned pointers lead into the index, so they must not
 * outlive it.
 */
#include "kelm_lsp/navigation/modifiers.h"

#include "kelm/game/eu4/analysis/modifier_reference_rule.h"
#include "kelm_lsp/navigation/missions.h"

#include <algorithm>
#include <array>

namespace kelm_lsp {
namespace {

namespace analysis = kelm::game::eu4::analysis;
using kelm::model::semantic::ResourceReference;
using kelm::model::semantic::ScalarAssignment;
using kelm::model::semantic::SemanticIndex;

// What the extractors call the top-level blocks of the modifier folders.
constexpr std::array<std::string_view, 4> kDefinitionKinds = {
    "event_modifier_definition", "static_modifiers_definition", "triggered_modifier_definition",
    "province_triggered_modifier_definition"};

}  // namespace

bool is_modifier_definition(const ResourceReference& reference) {
  return std::ranges::find(kDefinitionKinds, reference.kind.view()) != kDefinitionKinds.end();
}

std::vector<const ResourceReference*> modifier_definitions(const SemanticIndex& index, std::string_view name) {
  std::vector<const ResourceReference*> found;
  for (const ResourceReference& reference : index.resource_references)
    if (reference.value.view() == name && is_modifier_definition(reference)) found.push_back(&reference);
  return found;
}

bool value_names_modifier(std::string_view key, std::string_view text, std::size_t word_offset) {
  if (analysis::modifier_name_form(key) == analysis::ModifierNameForm::Value) return true;
  // In `add_country_modifier = { name = x }` the key beside the word is just `name`, so the
  // enclosing block's key decides. A `name` at the top level or in an unkeyed block names no
  // modifier.
  if (key != "name") return false;
  const auto block = enclosing_block_key(text, word_offset);
  return block && analysis::modifier_name_form(*block) == analysis::ModifierNameForm::NameField;
}

bool cursor_names_modifier(const NavigationContext& context) {
  if (!context.key || context.key->role != KeyRole::Value) return false;
  // The rule takes an offset into the whole text, so the word's start within its line is added to
  // the line's offset.
  return value_names_modifier(context.key->key, context.text, context.line_offset + context.word.start);
}

std::vector<const ResourceReference*> modifier_definitions_at_cursor(const NavigationContext& context) {
  std::vector<const ResourceReference*> found;
  const std::uint64_t line = std::uint64_t{context.line} + 1;
  const std::uint64_t column = context.word.start + 1;
  // Other files can have a record at the same place, so the game path and the mod id must match as
  // well.
  for (const ResourceReference& reference : context.workspace->index.resource_references)
    if (reference.line == line && reference.column == column && reference.value.view() == context.word.text &&
        is_modifier_definition(reference) && reference.path.view() == context.game_path.as_str() &&
        reference.mod_id.view() == context.label)
      found.push_back(&reference);
  return found;
}

std::vector<const ScalarAssignment*> modifier_uses(const SemanticIndex& index, std::string_view name) {
  std::vector<const ScalarAssignment*> found;
  for (const ScalarAssignment& assignment : index.scalar_assignments)
    if (assignment.value.view() == name && analysis::modifier_statement_key(index, assignment)) found.push_back(&assignment);
  return found;
}

}  // namespace kelm_lsp
