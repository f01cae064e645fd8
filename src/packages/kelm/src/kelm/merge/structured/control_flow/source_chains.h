#pragma once
// Chains that no revision changed are written back as the base wrote them: their canonical form
// regroups branches and spells every `limit` as a disjunction, and a merge must not rewrite code
// that nobody touched.

#include <map>
#include <span>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"
#include "kelm/merge/kernel/nway_policy/selection_state.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"
#include "kelm/merge/kernel/tree/rendering.h"

namespace kelm::merge::structured::control_flow {

// Chain nodes of a tree and the statements each was lowered from.
using ChainSources = std::map<kernel::tree::NodeId, std::span<const game::eu4::script::parser::AstStatement>>;

// The chains of `tree`, lowered from `statements`, outside canonical chains (whose branches are
// regrouped) and paired with their statements.
ChainSources chain_sources(const kernel::tree::NormalizedTree& tree,
                           std::span<const game::eu4::script::parser::AstStatement> statements);

// The merged chains that stand for one input's chain as it was (equal digests), each with that
// input's statements to write in its place: a base chain unchanged in every revision, or a chain
// the merge took whole from one revision (`revision_sources`, by revision).
kernel::tree::KeptStatements unchanged_chains(const ChainSources& base_sources,
                                              const kernel::tree::NormalizedTree& base,
                                              const std::map<kernel::RevisionId, ChainSources>& revision_sources,
                                              const kernel::nway_policy::RevisionList& revisions,
                                              const kernel::nway_merge::NWayMergeOutput& driver);

}  // namespace kelm::merge::structured::control_flow
