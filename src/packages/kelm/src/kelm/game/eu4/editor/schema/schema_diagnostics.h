#pragma once
// Checks of a script document against the rule pack: keys the rules do not allow, values they
// refuse, counts above or below the stated cardinality, and a few ways the game itself reads
// values differently from how they look.

#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"
#include "kelm/game/eu4/editor/schema/interpret/binding.h"
#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema {

using Statements = std::span<const script::parser::AstStatement>;

// What stays the same through one document's walk. `definition` is where active subtypes look
// for the definition being walked: the whole document, or one top-level statement.
struct SchemaWalkContext {
  const game::schema::query::CwtQuery& query;
  model::game_path::GamePath path;
  Statements definition;
  const TypeInstanceIndex* index = nullptr;
};

// The binding and scopes a nested block inherits from the statement that holds it.
struct EnclosingBinding {
  game::schema::query::RuleContext binding;
  interpret::ScopeContext scopes;
};

// Parses the text (Lua by extension) and checks its statements.
std::vector<EditorDiagnostic> schema_diagnostics(const game::schema::query::CwtQuery& query,
                                                 model::game_path::GamePath path, std::string_view text,
                                                 const TypeInstanceIndex* index);

// Sorted by start line, start character and message, without repeats.
std::vector<EditorDiagnostic> schema_diagnostics_for_statements(const game::schema::query::CwtQuery& query,
                                                                model::game_path::GamePath path,
                                                                Statements statements,
                                                                const TypeInstanceIndex* index);

void walk_schema_diagnostics(const SchemaWalkContext& context, const EnclosingBinding* enclosing,
                             const game::schema::query::CompiledAlias* enclosing_alias, Statements statements,
                             std::vector<std::string>& key_path,
                             std::optional<script::parser::SpanRange> enclosing_range,
                             std::vector<EditorDiagnostic>& out);

// The value-shape findings (V006) of a file's statements under the process-wide pack: how the
// parser's recovery tells a plausible reading of a broken file from a worse one.
std::size_t count_v006_diagnostics(model::game_path::GamePath path, Statements statements);

}  // namespace kelm::game::eu4::editor::schema
