#pragma once
// Numbers of script files read through the schema. The canonicalize walk gives every number of an
// int or float field one text (1.50, 01.5 and 1.5 all become 1.5) so that equal numbers merge as
// equal, and records the fraction widths it took away; the cut walk drops the fraction digits the
// game never reads from the values of a fixed list of modifiers, effects and triggers.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/merge/numeric/fraction_digits.h"

namespace kelm::merge::numeric {

struct NumericWalk {
  NumericWalk(std::string file_path, const game::schema::query::CwtQuery& query, bool drop_unread);

  const game::schema::query::CwtQuery* query;
  std::string file_path;
  // Binding contexts is the costly step; each distinct key path is bound once per walk.
  std::map<std::vector<std::string>, std::vector<game::schema::query::RuleContext>, std::less<>> context_cache;
  FractionDigitTable fraction_digits;  // written in canonicalize mode only
  bool drop_unread;
};

// Walks `statements` below `key_path` (used as a stack, left as found) and applies the walk's
// number rule to every number value of an assignment.
void normalize_number_statements(NumericWalk& walk, std::vector<game::eu4::script::parser::AstStatement>& statements,
                                 std::vector<std::string>& key_path);

// The schema contexts of the whole key path and of the path without its first key, those that bind.
std::vector<game::schema::query::RuleContext> schema_contexts_for_path(NumericWalk& walk,
                                                                      std::span<const std::string> key_path);

// The cut pass over a merged file.
void normalize_numeric_values(std::string_view file_path, std::vector<game::eu4::script::parser::AstStatement>& statements,
                              const game::schema::query::CwtQuery& query);

// The one text of a plain decimal number; none for anything else (1e3, +1, 1.2.3).
std::optional<std::string> canonical_number_text(std::string_view text);

}  // namespace kelm::merge::numeric
