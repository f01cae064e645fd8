#pragma once
// The rule fixture shaped for the editor's binding edge cases, parsed script texts and a
// hand-filled type instance index.

#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "game/schema/schema_test_support.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <string>
#include <vector>

namespace kelm::game::eu4::editor::testing {

using Keys = std::vector<std::string>;

inline const game::schema::query::CwtQuery& fixture_rules() {
  static const auto query = game::schema::testing::query_from_rules(
      kelm::testing::slurp(kelm::testing::fixtures_dir() / "editor_schema" / "binding_rules.cwt"));
  return query;
}

inline std::vector<script::parser::AstStatement> parse(std::string_view text) {
  return script::parser::parse_clausewitz_content("test.txt", text).first.statements;
}

// Units galley and cog, and the tags SWE and DAN, as a workspace would have found them.
inline schema::TypeInstanceIndex fixture_index() {
  schema::TypeInstanceIndex index;
  index.type_instances["unit"] = {"cog", "galley"};
  index.complex_enum_values["country_tags"] = {"DAN", "SWE"};
  return index;
}

}  // namespace kelm::game::eu4::editor::testing
