/*
 * Groups the children of one parent by semantic key or by signature, leaving out nodes that
 * matching can no longer use. Both groupings ask unavailable about the current state of the
 * matching, so a result describes that moment and does not follow later matches. Key groups are
 * kept sorted so that find can search them by bisection.
 */
#include "kelm/merge/kernel/matching/child_groups.h"

#include <algorithm>
#include <tuple>

namespace kelm::merge::kernel::matching {

// A node is taken once it is matched or recorded as ambiguous; the two sides keep their ambiguous
// nodes in separate sets.
bool unavailable(const Matching& m, Side side, NodeId n) {
  if (side == Side::Left) return m.left_matched(n) || m.ambiguities.left_nodes.contains(n);
  return m.right_matched(n) || m.ambiguities.candidate_nodes.contains(n);
}

const KeyGroups::Group* KeyGroups::find(const tree::SemanticKeyRef& key) const {
  // Needs groups_ in ascending key order, so key_less must order keys just as their own operator
  // does. A null result can also mean that the key exists but none of its children is free.
  const auto it = std::lower_bound(groups_.begin(), groups_.end(), key,
                                   [](const Group& g, const tree::SemanticKeyRef& k) { return g.key < k; });
  return it != groups_.end() && it->key == key ? &*it : nullptr;
}

namespace {

// Key order, cheaper on one tree: a tree stores each namespace text once, so equal namespaces
// usually share their bytes and need no comparison.
bool key_less(const tree::SemanticKeyRef& a, const tree::SemanticKeyRef& b) {
  if (a.scope != b.scope) return a.scope < b.scope;
  if (a.namespace_.data() != b.namespace_.data() || a.namespace_.size() != b.namespace_.size())
    if (const int c = a.namespace_.compare(b.namespace_); c != 0) return c < 0;
  if (const int c = a.value.compare(b.value); c != 0) return c < 0;
  return std::tie(a.match_mode, a.lineage) < std::tie(b.match_mode, b.lineage);
}

}  // namespace

KeyGroups group_by_parent_key(const tree::NormalizedTree& t, const Matching& m, Side side, NodeId parent) {
  KeyGroups out;
  const auto children = t.children(parent);
  auto scoped_key = [&](NodeId c) -> std::optional<tree::SemanticKeyRef> {
    auto key = t.semantic_key(c);
    if (!key || key->scope != tree::SemanticKeyScope::Parent) return std::nullopt;
    return key;
  };
  // Most pairs have no free keyed child left; they need no grouping.
  if (std::none_of(children.begin(), children.end(),
                   [&](NodeId c) { return !unavailable(m, side, c) && scoped_key(c); }))
    return out;
  std::vector<std::pair<tree::SemanticKeyRef, NodeId>> keyed;
  for (NodeId c : children)
    if (const auto key = scoped_key(c)) keyed.emplace_back(*key, c);
  // Stable, so children with equal keys keep their order under the parent.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
  // The groups hold spans into members_. Reserving the upper bound keeps it from reallocating in
  // the loop, which would leave earlier spans dangling.
  out.members_.reserve(keyed.size());
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i;
    const std::size_t begin = out.members_.size();
    for (; j < keyed.size() && keyed[j].first == keyed[i].first; ++j)
      if (!unavailable(m, side, keyed[j].second)) out.members_.push_back(keyed[j].second);
    // The flag counts taken children too. For keys A, A, B with the first A already matched, group
    // A has one member but the flag is true; for B it is false. A key with no free child gets no
    // group.
    if (out.members_.size() > begin)
      out.groups_.push_back({keyed[i].first, j - i > 1,
                             std::span<const NodeId>(out.members_.data() + begin, out.members_.size() - begin)});
    i = j;
  }
  return out;
}

std::map<SignatureKey, std::vector<NodeId>> group_by_signature(const tree::NormalizedTree& t, const Matching& m,
                                                                Side side, NodeId parent) {
  std::map<SignatureKey, std::vector<NodeId>> out;
  for (NodeId c : t.children(parent)) {
    const auto signature = t.signature(c);
    // Taken children leave no trace here, so a single entry does not prove that the signature is
    // unique under the parent.
    if (!signature || unavailable(m, side, c)) continue;
    out[{t.label(c), *signature}].push_back(c);
  }
  return out;
}

}  // namespace kelm::merge::kernel::matching
