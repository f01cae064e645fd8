/*
 * Finds where the word under the cursor is defined, using the workspace index. A word in value
 * position is looked up by its key: an event for `id`, else a localisation key, else a flag. A
 * word elsewhere goes through the symbol references at the cursor to the definitions they resolve
 * to. Records become locations through one locator, and repeats are dropped last.
 */
#include "navigation/definition.h"

#include "game/eu4/script/reference/resolution.h"
#include "navigation/navigation_context.h"
#include "workspace/workspace_candidates.h"

namespace kelm_lsp {
namespace {

using kelm::model::semantic::ScalarAssignment;
using kelm::model::semantic::SymbolKind;

// Where a flag is set, or where it is used at all when nothing sets it.
std::vector<const ScalarAssignment*> flag_definitions(const NavigationContext& context, std::string_view kind) {
  std::vector<const ScalarAssignment*> setting;
  std::vector<const ScalarAssignment*> any;
  for (const ScalarAssignment& assignment : context.workspace->index.scalar_assignments) {
    // A key that is no flag key has an empty flag_kind, which equals no kind, so its assignments
    // are passed over even when the value matches.
    if (assignment.value != context.word.text || flag_kind(assignment.key) != kind) continue;
    any.push_back(&assignment);
    if (is_flag_setting_key(assignment.key)) setting.push_back(&assignment);
  }
  return setting.empty() ? any : setting;
}

}  // namespace

std::vector<Location> definition_locations(const ServerState& state, std::string_view uri,
                                           kelm::game::eu4::editor::position::Position position) {
  const auto context = prepare_navigation(state, uri, position);
  if (!context || !context->key) return {};
  const auto& index = context->workspace->index;
  const std::string_view word = context->word.text;
  RecordLocator locator(state);
  std::vector<Location> found;
  const auto add = [&](const auto& record) {
    // A record the locator cannot place is left out of the answer.
    if (auto location = locator.locate(record)) found.push_back(std::move(*location));
  };

  if (context->key->role == KeyRole::Value) {
    const std::string_view key = context->key->key;
    if (key == "id") {
      for (const auto* definition : context->workspace->find_definitions(word, SymbolKind::Event)) add(*definition);
    } else if (in_localisation_key_context(key, word)) {
      for (const auto& definition : index.localisation_definitions)
        if (definition.key == word) add(definition);
    } else if (const auto kind = flag_kind(key)) {
      for (const ScalarAssignment* assignment : flag_definitions(*context, *kind)) add(*assignment);
    }
  } else if (context->column >= context->word.start && context->column <= context->word.end) {
    // The word's end counts as inside it, so a cursor just behind the last character still finds
    // the definition.
    for (const auto* reference : references_at_cursor(*context))
      for (const std::size_t target : kelm::game::eu4::script::reference::resolve_symbol_reference_targets(index, *reference))
        add(index.symbol_definitions[target]);
  }
  dedup_locations(found);
  return found;
}

}  // namespace kelm_lsp
