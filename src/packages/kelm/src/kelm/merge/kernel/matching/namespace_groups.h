#pragma once
// Alignment of the children whose key names only their kind (`Namespace` match mode): under each
// matched pair, the children of one namespace are aligned in order between the matched children,
// by identical subtrees, shared inner structure, content similarity and equal gap sizes. An
// alignment that is not unique leaves its children as ambiguities.

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/matching/propagation.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

void match_namespace_groups(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                            ChangeCursors& cursors, Score min_similarity);

}  // namespace kelm::merge::kernel::matching
