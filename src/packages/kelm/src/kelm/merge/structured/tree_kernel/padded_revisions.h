#pragma once
// A mod that replaces a module's whole path ships only the definitions it has; joined with other
// parents, every definition it lacks would read as deleted by it. Before a module join merges,
// such a revision's state is padded with the base's version of those definitions, their
// lineage, and a recorded delta that no longer deletes them.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kelm/merge/structured/tree_kernel/merge_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"

namespace kelm::merge::structured::tree_kernel {

// Padded copies of every revision's state, in revision order; nothing when the join does not pad
// (no definition join, no replacing mod, a bare value at the top of some input, or no
// definition of the base that a revision has).
std::expected<std::optional<std::vector<SemanticMergeComputation>>, std::string> pad_replace_path_revisions(
    const planning::dag_pipeline::DagJoinInput<SemanticMergeComputation>& input, const TreeDagProtocol::Fields& fields);

}  // namespace kelm::merge::structured::tree_kernel
