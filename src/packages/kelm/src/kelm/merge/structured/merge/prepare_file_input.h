#pragma once
// One input of the structured file merge made ready for lowering: numbers in their canonical
// text, multi-line strings without carriage returns or blanks at line ends, and trigger blocks as
// canonical disjunctions. What the merge must undo afterwards is kept in its working state.

#include <string>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/merge/numeric/fraction_digits.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

namespace kelm::merge::structured::merge {

// Shared by every input of one merge and by its output passes.
struct MergeWorkingState {
  explicit MergeWorkingState(std::string path) : kinds(std::move(path)) {}
  // The first input that reaches a key path fixes its block kind for the whole merge.
  trigger_cases::BlockKindMemo kinds;
  numeric::FractionDigitTable fraction_digits;
};

game::eu4::script::parser::AstFile prepare_file_input(const game::eu4::script::parser::AstFile& input,
                                                      const game::eu4::content::MergePolicies& policies,
                                                      const game::schema::query::CwtQuery& rules,
                                                      MergeWorkingState& state);

// Each line of a string holding a line break loses its carriage returns and trailing blanks.
std::string normalize_multiline_text(std::string_view text);

}  // namespace kelm::merge::structured::merge
