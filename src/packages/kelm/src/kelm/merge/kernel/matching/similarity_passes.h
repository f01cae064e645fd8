#pragma once
// The phases of tree matching that match by similarity rather than identity: unmatched
// containers to the candidate whose descendants they share most, children sharing a repeated
// `Parent`-scoped key by their content, and the remaining children of matched pairs by a scored
// recovery. Ties become ambiguities.

#include <cstdint>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/matching/propagation.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

// Repeated-key groups with more free-member pairs than this are left undecided with a bound hit.
inline constexpr std::uint64_t kMaxMemberPairs = 250000;

void match_similar_containers(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                              Score min_similarity);
void match_duplicate_parent_keys(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                                 ChangeCursors& cursors, Score min_similarity);
void recover_children(const tree::NormalizedTree& left, const tree::NormalizedTree& right, Matching& m,
                      ChangeCursors& cursors, std::uint64_t recovery_max_size);

}  // namespace kelm::merge::kernel::matching
