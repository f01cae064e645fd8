#pragma once
// The checks on one assignment that the walk has matched to a rule: alias scope (V007), value
// shape (V006), reference values (V003), numeric type (V005), boolean case (V009) and the game's
// three decimals (V008); and the findings of the walk itself (V001, V002, V004).

#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"
#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/scalar_value.h"
#include "kelm/game/eu4/script/parser/span.h"
#include "kelm/game/schema/query/cwt_query.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema {

// An assignment as the checks read it: its cleaned key and value, with their ranges.
struct CheckedAssignment {
  std::string_view key;
  script::parser::SpanRange key_span;
  bool value_is_block = false;
  script::parser::ScalarValue scalar;  // scalar values only
  script::parser::SpanRange value_span;
};

// The rule of a match: the alias's own for an alias match.
const game::schema::query::CompiledRuleValue& match_rule(const game::schema::query::FieldMatch& match);
bool match_is_supplemental(const game::schema::query::FieldMatch& match);
// The rule's own severity option, for an alias else the referencing field's, else `fallback`.
EditorSeverity match_severity(const game::schema::query::FieldMatch& match, EditorSeverity fallback);
EditorSeverity severity_of(const game::schema::compile::CompiledFieldAttributes& attributes,
                           EditorSeverity fallback);
std::string_view rule_source(bool supplemental);

EditorDiagnostic finding(std::string message, std::string_view code, std::string_view source,
                         const script::parser::SpanRange& span, EditorSeverity severity);

// The checks of a matched assignment in their order; the value checks stop at a block or a
// parameter.
void check_matched_assignment(const game::schema::query::CwtQuery& query, const TypeInstanceIndex* index,
                              const game::schema::query::FieldMatch& match, const interpret::ScopeContext& scopes,
                              const game::schema::query::CompiledAlias* enclosing_alias,
                              const CheckedAssignment& assignment, std::vector<EditorDiagnostic>& out);

}  // namespace kelm::game::eu4::editor::schema
