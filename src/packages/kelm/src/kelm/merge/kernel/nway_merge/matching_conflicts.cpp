/*
 * Turns the doubts that matching left behind into ambiguous-match conflicts, appended to the
 * caller's list. They come from two places: the records of the pairwise matchings, and the joins
 * that the class mapping refused. Matching records count only when several revisions changed the
 * classes involved, while a refused join counts unless its two sides belong to different base
 * nodes. Both routes build the conflict with one helper, which derives the anchor and the path
 * from the nodes.
 */
#include "kelm/merge/kernel/nway_merge/matching_conflicts.h"

#include <fmt/format.h>

#include <set>

#include "kelm/merge/kernel/nway_merge/materialize.h"

namespace kelm::merge::kernel::nway_merge {

namespace {

using class_mapping::ClassId;
using conflict::ConflictKind;

// Whether two or more revisions changed the classes of these nodes: against a base node, by a
// different subtree or by having no node of the class; without one, by having a node at all.
bool changed_by_several(std::span<const RevisionNode> nodes, const class_mapping::RevisionClassMapping& mapping,
                        const nway::RevisionTrees& trees) {
  // Collected across all the nodes: revision 1 changing one candidate and revision 2 another gives
  // two, while one revision changing both counts once.
  std::set<RevisionId> changing;
  for (const RevisionNode& n : nodes) {
    const class_mapping::RevisionClass& cls = mapping.class_at(mapping.class_of(n));
    const auto base = cls.get(kBaseRevision);
    for (const auto& [t, r] : trees.revisions()) {
      const auto member = cls.get(r);
      if (base ? !member || t->digest(*member) != trees.base().digest(*base) : member.has_value()) changing.insert(r);
    }
    if (changing.size() >= 2) return true;
  }
  return false;
}

// The class of the first node's parent, when every node has a parent and they share one class.
std::optional<ClassId> shared_parent_class(std::span<const RevisionNode> nodes,
                                           const class_mapping::RevisionClassMapping& mapping,
                                           const nway::RevisionTrees& trees) {
  std::optional<ClassId> shared;
  for (const RevisionNode& n : nodes) {
    const auto c = node_parent_class(trees, mapping, n.revision, n.node);
    // A single root, or a second parent class, leaves the conflict without an anchor. No nodes at
    // all give the same result.
    if (!c || (shared && *shared != *c)) return std::nullopt;
    shared = c;
  }
  return shared;
}

// `nodes` starts with the left node.
conflict::Conflict node_conflict(std::span<const RevisionNode> nodes, std::optional<RevisionNode> location,
                                 const class_mapping::RevisionClassMapping& mapping, const nway::RevisionTrees& trees,
                                 std::string message) {
  conflict::Conflict c =
      conflict::Conflict::make(ConflictKind::AmbiguousMatch, shared_parent_class(nodes, mapping, trees), location,
                               RevisionNodeSet(nodes.begin(), nodes.end()), {}, std::move(message));
  // Candidates at different places share just the front of their paths: x/a and x/b give x.
  c.path = nway::common_key_path(trees, nodes);
  return c;
}

// The location is a base node, so a left node from another revision gives none here.
std::optional<RevisionNode> base_location(RevisionNode left) {
  return left.revision == kBaseRevision ? std::optional(left) : std::nullopt;
}

}  // namespace

void raise_ambiguity_conflicts(const Matchings& matchings, const class_mapping::RevisionClassMapping& mapping,
                               const nway::RevisionTrees& trees, std::vector<conflict::Conflict>& out) {
  for (const auto& [key, m] : matchings) {
    const auto [left, right] = key;
    for (const matching::Ambiguity& a : m.ambiguities.records) {
      // The left node goes first because the location is taken from nodes[0]; the candidates all
      // come from the right revision.
      std::vector<RevisionNode> nodes{{left, a.left}};
      for (const tree::NodeId c : a.candidates) nodes.push_back({right, c});
      // With fewer than two changing revisions there are no competing edits that a wrong match
      // could mix up, so the record is passed over.
      if (!changed_by_several(nodes, mapping, trees)) continue;
      out.push_back(node_conflict(
          nodes, base_location(nodes[0]), mapping, trees,
          fmt::format("revision {} node {} has {} equally ranked revision {} candidates at score {}", left, a.left,
                      a.candidates.size(), right, a.score)));
    }
    // Here the doubt concerns the children of the two nodes, which were too many to compare, so
    // the pair of parents stands for them in the conflict.
    for (const matching::BoundHit& hit : m.bound_hits) {
      const RevisionNode nodes[] = {{left, hit.left}, {right, hit.right}};
      if (!changed_by_several(nodes, mapping, trees)) continue;
      out.push_back(node_conflict(nodes, base_location(nodes[0]), mapping, trees,
                                  fmt::format("revision {} node {} and revision {} node {}: {} child pairs exceed the "
                                              "matching bound and were not matched by similarity",
                                              left, hit.left, right, hit.right, hit.pairs)));
    }
  }
}

void raise_refused_join_conflicts(const class_mapping::RevisionClassMapping& mapping, const nway::RevisionTrees& trees,
                                  std::vector<conflict::Conflict>& out) {
  // Unlike the matching records, refused joins are not tested for changes by several revisions.
  for (const auto& [l, r] : mapping.rejected) {
    const auto left_base = mapping.class_at(mapping.class_of(l)).get(kBaseRevision);
    const auto right_base = mapping.class_at(mapping.class_of(r)).get(kBaseRevision);
    // Sides that stem from base nodes 4 and 9 are already known to be distinct, so refusing to
    // join them leaves no doubt. If both have the same base node, or one side has none, the
    // conflict is raised.
    if (left_base && right_base && *left_base != *right_base) continue;
    std::optional<RevisionNode> location = base_location(l);
    // Either side of the pair can be the base node; the left one is preferred, and with neither
    // the conflict has no location.
    if (!location) location = base_location(r);
    const RevisionNode nodes[] = {l, r};
    out.push_back(node_conflict(nodes, location, mapping, trees,
                                fmt::format("matching revision {} node {} with revision {} node {} would put two "
                                            "nodes from one revision in the same class",
                                            l.revision, l.node, r.revision, r.node)));
  }
}

}  // namespace kelm::merge::kernel::nway_merge
