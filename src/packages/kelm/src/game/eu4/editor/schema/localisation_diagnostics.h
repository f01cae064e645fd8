#pragma once
// Localisation keys that the rule pack requires of a document's definitions and that no
// localisation entry of the workspace defines.

#include "game/eu4/editor/position/position.h"
#include "game/eu4/editor/schema/editor_diagnostic.h"
#include "game/schema/query/cwt_query.h"
#include "model/game_path/game_path.h"
#include "model/semantic/semantic_index.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema {

struct RequiredLocalisationKey {
  std::string key;
  position::Range range;
  bool supplemental = false;  // the requirement comes from the program's own rule additions
};

// Sorted by start line, start character and message, without repeats. Entries of every language
// count as defining their key.
std::vector<EditorDiagnostic> localisation_diagnostics(
    const game::schema::query::CwtQuery& query, model::game_path::GamePath document_path, std::string_view text,
    std::span<const model::semantic::LocalisationDefinition> localisation);

EditorDiagnostic missing_localisation_diagnostic(const RequiredLocalisationKey& required);

}  // namespace kelm::game::eu4::editor::schema
