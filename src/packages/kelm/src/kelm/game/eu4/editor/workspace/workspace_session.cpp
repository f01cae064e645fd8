/*
 * Finds definitions by a linear scan of the session's index; the returned pointers point into
 * index.symbol_definitions, so they last only while that container stays unchanged.
 */
#include "kelm/game/eu4/editor/workspace/workspace_session.h"

namespace kelm::game::eu4::editor::workspace {

std::vector<const model::semantic::SymbolDefinition*> WorkspaceSession::find_definitions(
    std::string_view name, std::optional<model::semantic::SymbolKind> kind) const {
  std::vector<const model::semantic::SymbolDefinition*> out;
  for (const auto& definition : index.symbol_definitions)
    if (definition.id == name && (!kind || definition.kind == *kind)) out.push_back(&definition);
  return out;
}

}  // namespace kelm::game::eu4::editor::workspace
