/*
 * Describes each place where a revision inserted a child by the base positions of the shared
 * children around it, and checks whether one deleted base sibling of the same label stood there.
 * These entries are computed once per base parent and deleting revision and then cached. A query
 * finds the asked node's position among its siblings and looks for a unique entry that encloses it
 * and whose label a contribution carries.
 */
#include "kelm/merge/kernel/nway_policy/replacement.h"

#include <algorithm>

namespace kelm::merge::kernel::nway_policy {

const std::vector<ReplacementCache::Entry>& ReplacementCache::entries(tree::NodeId base_parent,
                                                                       RevisionId deleting) {
  const std::uint64_t key = (std::uint64_t{base_parent} << 16) | deleting;
  auto it = cache_.find(key);
  // Empty results are cached too, so a parent that the revision dropped is worked out once.
  if (it == cache_.end()) it = cache_.emplace(key, compute(base_parent, deleting)).first;
  return it->second;
}

std::vector<ReplacementCache::Entry> ReplacementCache::compute(tree::NodeId bp, RevisionId deleting) const {
  const tree::NormalizedTree& base = trees_.base();
  const auto rp = mapping_.class_at(mapping_.class_of({kBaseRevision, bp})).get(deleting);
  if (!rp) return {};
  const tree::NormalizedTree& rt = trees_.tree(deleting);
  // Neighbours mark a place only where order has meaning, so both the base parent and its
  // counterpart must be ordered.
  if (base.child_order(bp) == tree::ChildOrder::Commutative || rt.child_order(*rp) == tree::ChildOrder::Commutative)
    return {};

  const auto base_children = base.children(bp);
  std::unordered_map<tree::NodeId, std::size_t> base_position;
  std::vector<bool> deleted(base_children.size());
  for (std::size_t i = 0; i < base_children.size(); ++i) {
    base_position.emplace(base_children[i], i);
    deleted[i] = !mapping_.class_at(mapping_.class_of({kBaseRevision, base_children[i]})).get(deleting);
  }

  const auto rev_children = rt.children(*rp);
  std::vector<bool> inserted(rev_children.size());
  std::vector<std::optional<std::size_t>> position(rev_children.size());
  for (std::size_t i = 0; i < rev_children.size(); ++i) {
    const auto base_member = mapping_.class_at(mapping_.class_of({deleting, rev_children[i]})).get(kBaseRevision);
    inserted[i] = !base_member;
    // A child matched to a base node under another parent is neither inserted nor given a
    // position, so the searches for neighbours below pass over it.
    if (base_member)
      if (const auto p = base_position.find(*base_member); p != base_position.end()) position[i] = p->second;
  }

  std::vector<Entry> out;
  for (std::size_t i = 0; i < rev_children.size(); ++i) {
    if (!inserted[i]) continue;
    Entry e;
    for (std::size_t j = i; j-- > 0;)
      if (position[j]) {
        e.lower = position[j];
        break;
      }
    for (std::size_t j = i + 1; j < rev_children.size(); ++j)
      if (position[j]) {
        e.upper = position[j];
        break;
      }
    e.label = std::string(rt.label(rev_children[i]));
    // Two inserted nodes with the same label between the same neighbours give one entry. The
    // comparison leaves out `unique`, which is not yet set here.
    if (std::find(out.begin(), out.end(), e) != out.end()) continue;
    // For base children `a`, `x`, `b` and a revision with `a`, a new `x`, `b`, the bounds are 0
    // and 2, so only position 1 is searched and one deleted `x` makes the entry unique. If the
    // revision swapped the neighbours, the range is empty and the entry is not unique.
    const std::size_t from = e.lower ? *e.lower + 1 : 0;
    const std::size_t to = e.upper ? *e.upper : base_children.size();
    std::size_t hits = 0;
    for (std::size_t k = from; k < to; ++k)
      if (deleted[k] && base.label(base_children[k]) == e.label) ++hits;
    e.unique = hits == 1;
    out.push_back(std::move(e));
  }
  return out;
}

bool ReplacementCache::replaced_in_place(tree::NodeId base_node, const std::vector<RevisionId>& deleted_by,
                                         const std::vector<ClassContribution>& contributions) {
  const tree::NormalizedTree& base = trees_.base();
  const auto bp = base.parent(base_node);
  if (!bp || contributions.empty()) return false;
  const auto siblings = base.children(*bp);
  const auto g = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), base_node) - siblings.begin());
  for (const RevisionId r : deleted_by) {
    for (const Entry& e : entries(*bp, r)) {
      // Both bounds are exclusive, and a missing bound leaves that side open: with bounds 0 and 2,
      // only position 1 passes.
      if (!e.unique || (e.lower && *e.lower >= g) || (e.upper && *e.upper <= g)) continue;
      for (const ClassContribution& c : contributions)
        if (c.tree->label(c.node) == e.label) return true;
    }
  }
  return false;
}

}  // namespace kelm::merge::kernel::nway_policy
