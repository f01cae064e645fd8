#pragma once
// Localisation keys that the rule pack requires of a document's definitions and that no
// localisation entry of the workspace defines.

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/semantic/semantic_index.h"

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelm::game::eu4::editor::schema {

struct RequiredLocalisationKey {
  std::string key;
  position::Range range;
  bool supplemental = false;  // the requirement comes from the program's own rule additions
};

// The keys of a workspace's localisation entries (of every language), hashed once for all the
// documents that ask. It views the entries' keys: the entries must outlive it.
class KnownLocalisationKeys {
 public:
  KnownLocalisationKeys() = default;
  explicit KnownLocalisationKeys(std::span<const model::semantic::LocalisationDefinition> entries);
  bool contains(std::string_view key) const { return keys_.contains(key); }

 private:
  std::unordered_set<std::string_view> keys_;
};

// Whether the rules require localisation keys of the definitions of a document at the path.
bool requires_localisation(const game::schema::query::CwtQuery& query, model::game_path::GamePath document_path);

// Sorted by start line, start character and message, without repeats.
std::vector<EditorDiagnostic> localisation_diagnostics(const game::schema::query::CwtQuery& query,
                                                       model::game_path::GamePath document_path,
                                                       std::string_view text, const KnownLocalisationKeys& known);
// The same over the document's parse.
std::vector<EditorDiagnostic> localisation_diagnostics(const game::schema::query::CwtQuery& query,
                                                       model::game_path::GamePath document_path,
                                                       std::span<const script::parser::AstStatement> statements,
                                                       const KnownLocalisationKeys& known);

EditorDiagnostic missing_localisation_diagnostic(const RequiredLocalisationKey& required);

}  // namespace kelm::game::eu4::editor::schema
