#pragma once
// Tree matching: pairs the nodes of a left and a right normalized tree one to one. Anchors come
// from identical subtrees and unique keys, propagate to children where the correspondence is
// unambiguous, and are extended by content similarity and by a recovery pass among the children
// of matched pairs; every case that cannot be decided is recorded as an ambiguity.

#include <cstdint>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

struct MatchOptions {
  // Children of a pair are recovered only while their counts multiply to at most its square.
  std::uint64_t recovery_max_size = 100;
  // Least height of a subtree in the identical-subtree pass.
  std::uint32_t min_height = 1;
  Score min_similarity = 500000;
  friend bool operator==(const MatchOptions&, const MatchOptions&) = default;
};

// The options every caller passes.
inline constexpr MatchOptions kDefaultMatchOptions{};

// A pure function of its inputs. `seed`: a matching of the same two trees whose pairs are tried
// first (the N-way merge passes one built from two base matchings).
Matching match_trees(const MatchOptions& options, const tree::NormalizedTree& left, const tree::NormalizedTree& right,
                     const Matching* seed = nullptr);

}  // namespace kelm::merge::kernel::matching
