#pragma once
// Content similarity of two subtrees: by the share of their descendants that are matched to each
// other, and by the multiset of (label, value) of their nodes. Scores are millionths.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/matching/matching.h"
#include "kelm/merge/kernel/tree/normalized_tree.h"

namespace kelm::merge::kernel::matching {

// Every node below n (n excluded), in pre-order.
std::vector<NodeId> descendants(const tree::NormalizedTree& t, NodeId n);

// 2 × (descendants of l matched into the descendants of r) / (both descendant counts + 2).
Score descendant_similarity(const tree::NormalizedTree& left, const tree::NormalizedTree& right, const Matching& m,
                            NodeId l, NodeId r);
// The same score from the count of shared matched descendants.
Score descendant_score(std::uint64_t common, std::uint64_t left_count, std::uint64_t right_count);

// (label, value) of every node of a subtree, its root included, with counts; sorted.
struct LabelValueBag {
  using Entry = std::pair<std::string_view, std::optional<std::string_view>>;
  std::vector<std::pair<Entry, std::uint32_t>> counts;
  std::uint64_t total = 0;
};
LabelValueBag label_value_bag(const tree::NormalizedTree& t, NodeId n);
// 2 × shared count / both totals.
Score bag_similarity(const LabelValueBag& a, const LabelValueBag& b);

// For each member, the best score above the threshold and the members of the other side that
// reach it, in the order they were found.
struct BestEntry {
  Score best = 0;
  std::vector<NodeId> nodes;
};
struct BestCandidates {
  std::map<NodeId, BestEntry> left;
  std::map<NodeId, BestEntry> right;
};

// Bags and their similarities for one phase call, each computed once and kept for the call.
class BagCache {
 public:
  BagCache(const tree::NormalizedTree& left, const tree::NormalizedTree& right) : left_(left), right_(right) {}
  const LabelValueBag& left(NodeId n);
  const LabelValueBag& right(NodeId n);
  // `bag_similarity` of a left and a right node's bags.
  Score similarity(NodeId l, NodeId r);

 private:
  const tree::NormalizedTree& left_;
  const tree::NormalizedTree& right_;
  std::map<NodeId, LabelValueBag> left_bags_;
  std::map<NodeId, LabelValueBag> right_bags_;
  std::unordered_map<std::uint64_t, Score> similarities_;
};

BestCandidates best_candidates(const tree::NormalizedTree& left, const tree::NormalizedTree& right, const Matching& m,
                               const std::vector<NodeId>& ls, const std::vector<NodeId>& rs, Score min_similarity,
                               BagCache& bags);

}  // namespace kelm::merge::kernel::matching
