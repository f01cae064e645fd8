/*
 * Groups the nodes of several trees into classes, then sums up what each revision did to each
 * class. The build gives every node a class of its own and then joins classes pair by pair from
 * the matchings. A joined class moves into the smaller id and leaves an empty slot, and
 * node_classes is updated in step so that a lookup gives a live id. The summary needs the finished
 * mapping, and combines it with node digests and the revisions' deltas.
 */
#include "kelm/merge/kernel/class_mapping/class_mapping.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "kelm/util/assert.h"

namespace kelm::merge::kernel::class_mapping {

const RevisionClass& RevisionClassMapping::class_at(ClassId id) const {
  // The id of a joined class is still in range but its slot is empty, so the range test alone is
  // not enough.
  KELM_ASSERT(id < classes.size() && classes[id].has_value(), "class id resolves to a live class");
  return *classes[id];
}

ClassId RevisionClassMapping::class_of(RevisionNode node) const {
  const auto id = find_class_of(node);
  KELM_ASSERT(id.has_value(), "every registered node has a class");
  return *id;
}

std::optional<ClassId> RevisionClassMapping::find_class_of(RevisionNode node) const {
  const auto it = node_classes.find(node.revision);
  // An unregistered revision and an index past the end of its tree both give nothing.
  if (it == node_classes.end() || node.node >= it->second.size()) return std::nullopt;
  return it->second[node.node];
}

namespace {

// Joins the classes of one matched pair unless the larger class holds another node of a
// revision that the leader has.
void join(RevisionClassMapping& m, RevisionNode left, RevisionNode right) {
  const ClassId a = m.class_of(left);
  const ClassId b = m.class_of(right);
  // Earlier pairs may have linked the two already: after A-B and A-C, the pair B-C has nothing
  // left to do.
  if (a == b) return;
  // Ids rise in registration order, so with the base tree first the class holding a base node is
  // the one that survives.
  const ClassId leader = std::min(a, b);
  const ClassId other = std::max(a, b);
  KELM_ASSERT(m.classes[other].has_value(), "class id resolves to a live class");
  const RevisionClass& lead = m.class_at(leader);
  for (const auto& [revision, node] : m.classes[other]->members) {
    const auto held = lead.get(revision);
    // All members are checked before anything moves, so a refused pair leaves both classes whole.
    // If the leader has node 4 of revision 1 and the other class node 7 of it, the pair is
    // refused.
    if (held && *held != node) {
      const std::pair refused{left, right};
      if (std::find(m.rejected.begin(), m.rejected.end(), refused) == m.rejected.end()) m.rejected.push_back(refused);
      return;
    }
  }
  // Taken out before the slot is cleared, because the loop below still walks these members.
  RevisionClass taken = std::move(*m.classes[other]);
  m.classes[other].reset();
  KELM_ASSERT(m.classes[leader].has_value(), "leader class remains live");
  for (const auto& [revision, node] : taken.members) {
    m.classes[leader]->members.emplace(revision, node);
    // Without this, class_of would go on returning the id of the cleared slot for the moved nodes.
    m.node_classes.at(revision)[node] = leader;
  }
}

}  // namespace

RevisionClassMapping build_class_mapping(const std::vector<std::pair<RevisionId, const tree::NormalizedTree*>>& trees,
                                         const std::vector<ClassMatching>& matchings) {
  RevisionClassMapping m;
  std::set<RevisionId> registered;
  for (const auto& [revision, t] : trees) {
    if (!registered.insert(revision).second)
      util::assertion_failed(fmt::format("revision {} appears more than once", revision).c_str(), "unique revisions",
                             __FILE__, __LINE__);
    std::vector<ClassId>& ids = m.node_classes[revision];
    ids.reserve(t->size());
    for (std::uint32_t node = 0; node < t->size(); ++node) {
      // The id equals the slot's index: a first tree of 3 nodes takes 0 to 2, and the next tree
      // starts at 3.
      const auto id = static_cast<ClassId>(m.classes.size());
      m.classes.push_back(RevisionClass{{{revision, node}}, id});
      ids.push_back(id);
    }
  }
  for (const ClassMatching& cm : matchings) {
    for (RevisionId r : {cm.left, cm.right})
      if (!registered.contains(r))
        util::assertion_failed(fmt::format("matching references unknown revision {}", r).c_str(),
                               "registered revision", __FILE__, __LINE__);
    // The order of matchings matters, since an earlier join can cause a later pair to be refused.
    cm.matching->for_each_pair([&](const matching::MatchPair& p) {
      join(m, RevisionNode{cm.left, p.left}, RevisionNode{cm.right, p.right});
    });
  }
  return m;
}

ClassTable<ClassChangeSummary> summarize_class_changes(
    const RevisionClassMapping& mapping, const tree::NormalizedTree& base,
    const std::vector<std::pair<const tree::NormalizedTree*, RevisionId>>& revisions,
    const std::map<RevisionId, delta::RevisionDelta>& deltas) {
  // Per listed revision, by node: whether its delta moved the node, or reordered it.
  std::vector<std::vector<char>> moved(revisions.size());
  std::vector<std::vector<char>> reordered(revisions.size());
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    const auto& [tree, r] = revisions[i];
    moved[i].assign(tree->size(), 0);
    reordered[i].assign(tree->size(), 0);
    const auto d = deltas.find(r);
    // Without a delta the flags stay 0; presence, deletion and modification are still worked out
    // below.
    if (d == deltas.end()) continue;
    auto flag = [&](std::vector<char>& flags, std::uint32_t node) {
      if (node < flags.size()) flags[node] = 1;
    };
    for (const auto& edit : d->second.edits)
      if (const auto* mv = std::get_if<delta::Move>(&edit)) flag(moved[i], mv->revision.node);
    // A pair counts as reordered only when both of its base fields are set, and then both of its
    // nodes are flagged.
    for (const auto& s : d->second.successors)
      if (s.base_predecessor && s.base_successor) {
        flag(reordered[i], s.predecessor.node);
        flag(reordered[i], s.successor.node);
      }
  }
  ClassTable<ClassChangeSummary> out;
  out.reserve(mapping.classes.size());
  for (const auto& slot : mapping.classes) {
    if (!slot) continue;
    ClassChangeSummary s;
    s.base_node = slot->get(kBaseRevision);
    for (std::size_t i = 0; i < revisions.size(); ++i) {
      const auto& [tree, r] = revisions[i];
      const auto w = slot->get(r);
      if (!w) {
        // Absence is a deletion only if the base had the node; otherwise the revision just lacks
        // another revision's addition.
        if (s.base_node) s.deleted_by.push_back(r);
        continue;
      }
      const RevisionNode node{r, *w};
      s.present.insert(node);
      // A node without a base counterpart counts as modified too. That test comes first because it
      // guards the dereference of base_node.
      if (!s.base_node || tree->digest(*w) != base.digest(*s.base_node)) s.modified.insert(node);
      if (moved[i][*w]) s.moved.insert(node);
      if (reordered[i][*w]) s.reordered.insert(node);
    }
    out.emplace(slot->id, std::move(s));
  }
  return out;
}

}  // namespace kelm::merge::kernel::class_mapping
