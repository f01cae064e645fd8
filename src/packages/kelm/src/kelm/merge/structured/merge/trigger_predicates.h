#pragma once
// Trigger blocks written as one canonical disjunction before the merge, and simplified back after
// it. Revisions that reorder, repeat or nest the alternatives of a condition then meet as equal
// OR alternatives, which the merge policy of boolean blocks unites.

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"

namespace kelm::merge::structured::merge {

enum class PredicateMode : std::uint8_t { Input, Output };

// Rewrites the trigger blocks of `statements` in place. `kinds` is the merge's memo of block kinds.
void simplify_trigger_predicates(std::vector<game::eu4::script::parser::AstStatement>& statements,
                                 const game::eu4::content::MergePolicies& policies, PredicateMode mode,
                                 trigger_cases::BlockKindMemo& kinds);

// The disjunction blocks of `statements` by key path, each with its number of alternatives (the
// children of its one `OR`, else one). A merge that joins two mods' different conditions as
// alternatives leaves a block with more of them than any input had.
using AlternativeCounts = std::map<std::vector<std::string>, std::size_t>;
AlternativeCounts count_alternatives(std::span<const game::eu4::script::parser::AstStatement> statements,
                                     const game::eu4::content::MergePolicies& policies,
                                     trigger_cases::BlockKindMemo& kinds);

// One alternative of a disjunction block: its conditions, each written on one line, sorted.
using Alternative = std::vector<std::string>;
// The alternatives of the disjunction blocks at `paths` (the first block at each), sorted, so that
// two copies of a block with the same alternatives in any order compare equal.
using AlternativeSets = std::map<std::vector<std::string>, std::vector<Alternative>>;
AlternativeSets alternatives_at(std::span<const game::eu4::script::parser::AstStatement> statements,
                                const game::eu4::content::MergePolicies& policies, trigger_cases::BlockKindMemo& kinds,
                                std::span<const std::vector<std::string>> paths);

}  // namespace kelm::merge::structured::merge
