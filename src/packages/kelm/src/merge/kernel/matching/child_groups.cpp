/*
 * Each grouping walks the parent's children once and puts the free ones into ordered buckets, so
 * the nodes of a bucket keep their child order. A left node and a right node are tested against
 * different ambiguity sets, which is why the side is passed along.
 */
#include "merge/kernel/matching/child_groups.h"

namespace kelm::merge::kernel::matching {

bool unavailable(const Matching& m, Side side, NodeId n) {
  if (side == Side::Left) return m.left_matched(n) || m.ambiguities.left_nodes.contains(n);
  return m.right_matched(n) || m.ambiguities.candidate_nodes.contains(n);
}

KeyGroups group_by_parent_key(const tree::NormalizedTree& t, const Matching& m, Side side, NodeId parent) {
  KeyGroups out;
  std::set<tree::SemanticKeyRef> seen;
  for (NodeId c : t.children(parent)) {
    const auto key = t.semantic_key(c);
    if (!key || key->scope != tree::SemanticKeyScope::Parent) continue;
    // Runs before the availability test, so a key on one matched and one free child counts as
    // repeated.
    if (!seen.insert(*key).second) out.repeated.insert(*key);
    if (!unavailable(m, side, c)) out.groups[*key].push_back(c);
  }
  return out;
}

std::map<SignatureKey, std::vector<NodeId>> group_by_signature(const tree::NormalizedTree& t, const Matching& m,
                                                                Side side, NodeId parent) {
  std::map<SignatureKey, std::vector<NodeId>> out;
  for (NodeId c : t.children(parent)) {
    const auto signature = t.signature(c);
    if (!signature || unavailable(m, side, c)) continue;
    out[{t.label(c), *signature}].push_back(c);
  }
  return out;
}

}  // namespace kelm::merge::kernel::matching
