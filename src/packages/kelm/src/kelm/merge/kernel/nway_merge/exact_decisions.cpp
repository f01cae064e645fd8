/*
 * Replays earlier conflict decisions into override tables. A decision is first checked against the
 * registered inputs and its recomputed id, then its selected source is looked up as a class of the
 * current mapping. An ordering conflict fixes whose child list a class takes; other kinds fix a
 * target and deletions and, for a kept node, the parents up to its root. One reader gathers the
 * results of the whole list, so a later decision is also checked against the earlier ones.
 */
#include "kelm/merge/kernel/nway_merge/exact_decisions.h"

#include <algorithm>
#include <optional>

#include "kelm/merge/kernel/nway/class_queries.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::nway_merge {

namespace {

using class_mapping::ClassId;
using conflict::ConflictKind;
using conflict::ConflictOrigin;
using conflict::ExactConflictDecision;
using conflict::NWayMergeError;
using conflict::OriginKind;

// Holds references to the inputs, mapping and trees, which must outlive it. A failed apply can
// leave part of its overrides in out_, so take is meant for the case where all decisions were
// accepted; it moves the result out and ends the reader's use.
class DecisionReader {
 public:
  DecisionReader(const std::map<RevisionId, MergeInputId>& inputs, const class_mapping::RevisionClassMapping& mapping,
                 const nway::RevisionTrees& trees)
      : inputs_(inputs), mapping_(mapping), trees_(trees) {}

  std::optional<NWayMergeError> apply(const ExactConflictDecision& d) {
    const conflict::BoundConflict& c = d.conflict;
    const conflict::ConflictNodeId& id = c.node_id;
    if (std::find(c.origins.begin(), c.origins.end(), d.selected) == c.origins.end())
      return NWayMergeError::unknown_source(id, d.selected);
    // Runs before the id comparison so that the error can name the very input that changed.
    for (const ConflictOrigin& o : c.origins)
      if (!registered(o.input)) return NWayMergeError::stale_input(id, o.input);
    // The id covers every input of the run it was made in, so another changed input shows here.
    if (conflict::conflict_node_id(inputs_, c.kind, c.anchor, c.location, c.origins, c.path) != id)
      return NWayMergeError::stale_input(id, c.origins.empty() ? base_input() : c.origins.front().input);
    // Repeating a decision with the same source is a no-op; another source for the same conflict
    // is an error.
    if (const auto it = out_.decided.find(id); it != out_.decided.end()) {
      if (it->second == d.selected) return std::nullopt;
      return NWayMergeError::incompatible_selections(id);
    }
    const auto source = source_class(d.selected);
    if (!source) return NWayMergeError::unknown_source(id, d.selected);
    if (auto error = c.kind == ConflictKind::Ordering ? fix_order(d, *source) : fix_class(d, *source)) return error;
    out_.decided.emplace(id, d.selected);
    return std::nullopt;
  }

  DecidedConflicts take() { return std::move(out_); }

 private:
  const std::map<RevisionId, MergeInputId>& inputs_;
  const class_mapping::RevisionClassMapping& mapping_;
  const nway::RevisionTrees& trees_;
  DecidedConflicts out_;

  // A known revision number is not enough: the full input id must equal the registered one.
  bool registered(const MergeInputId& input) const {
    const auto it = inputs_.find(input.revision);
    return it != inputs_.end() && it->second == input;
  }

  const MergeInputId& base_input() const {
    const auto it = inputs_.find(kBaseRevision);
    KELM_ASSERT(it != inputs_.end(), "the merge base input is registered");
    return it->second;
  }

  // The class of a source that this run knows: a node of its input's tree, or a base node that its
  // revision has no node of.
  std::optional<ClassId> source_class(const ConflictOrigin& o) const {
    if (!registered(o.input)) return std::nullopt;
    if (o.kind == OriginKind::Node) {
      if (!trees_.tree(o.input.revision).contains(o.node)) return std::nullopt;
      return mapping_.find_class_of({o.input.revision, o.node});
    }
    const auto k = mapping_.find_class_of({kBaseRevision, o.node});
    // A deletion is still valid only while the class has a base node and no node in the named
    // revision.
    if (!k || mapping_.class_at(*k).get(o.input.revision)) return std::nullopt;
    return k;
  }

  // A deleted source has no child list to take, so a node is required. The order belongs to the
  // anchor's class, or to the source's own class without an anchor. Choosing revision 1 twice for
  // one class is accepted; 1 and then 2 is incompatible.
  std::optional<NWayMergeError> fix_order(const ExactConflictDecision& d, ClassId source) {
    const conflict::ConflictNodeId& id = d.conflict.node_id;
    if (d.selected.kind != OriginKind::Node) return NWayMergeError::unknown_source(id, d.selected);
    const ClassId k = d.conflict.anchor.value_or(source);
    const auto [it, fresh] = out_.overrides.child_orders.emplace(k, d.selected.input.revision);
    if (!fresh && it->second != d.selected.input.revision) return NWayMergeError::incompatible_selections(id);
    return std::nullopt;
  }

  std::optional<NWayMergeError> fix_class(const ExactConflictDecision& d, ClassId source) {
    const conflict::BoundConflict& c = d.conflict;
    const conflict::ConflictNodeId& id = c.node_id;
    nway::ResolutionOverrides& o = out_.overrides;

    // The chosen node may belong to another class than the place in conflict. With the location in
    // class 5 and the chosen node in class 8, class 5 gets the target and the candidate loop below
    // puts 8 into deleted. A value slot keeps the source's own class.
    ClassId k = source;
    if (c.location && c.kind != ConflictKind::ValueSlot)
      if (const auto located = mapping_.find_class_of(*c.location)) k = *located;

    const conflict::RevisionOrigin chosen{d.selected.kind, d.selected.input.revision, d.selected.node};
    // Several conflicts can decide one class. They must agree on the source, and their members are
    // then pooled as its backing nodes.
    if (const auto it = o.targets.find(k); it != o.targets.end()) {
      if (it->second.source != chosen) return NWayMergeError::incompatible_selections(id);
      it->second.sources.insert(c.members.begin(), c.members.end());
    } else {
      o.targets.emplace(k, nway::ExactTarget{chosen, c.members});
    }

    // A deleted node does not exist in its revision, so its subtree is read from the base tree.
    const bool node = d.selected.kind == OriginKind::Node;
    const RevisionNode at = node ? RevisionNode{chosen.revision, chosen.node} : RevisionNode{kBaseRevision, chosen.node};
    const std::set<ClassId> inside = nway::subtree_classes(mapping_, at, trees_);
    o.deleted.insert(inside.begin(), inside.end());
    // The rejected candidates leave the merge too, while class k is spared here because it carries
    // the target.
    for (const ConflictOrigin& candidate : c.origins) {
      const auto cls = source_class(candidate);
      if (!cls) return NWayMergeError::unknown_source(id, candidate);
      if (*cls != k) o.deleted.insert(*cls);
    }
    // A deletion needs no place in the merged tree, so it fixes no parents or ancestors.
    if (!node) return std::nullopt;

    const tree::NormalizedTree& t = trees_.tree(at.revision);
    const auto parent_class = [&](tree::NodeId n) -> std::optional<ClassId> {
      const auto p = t.parent(n);
      if (!p) return std::nullopt;
      return mapping_.class_of({at.revision, *p});
    };
    // A plain assignment, so the chosen node's own parent replaces one recorded earlier when k was
    // merely an ancestor. The try_emplace calls below instead keep what earlier decisions fixed.
    o.parents[k] = c.kind == ConflictKind::ValueSlot && c.anchor ? c.anchor : parent_class(at.node);
    // For a chosen node under A under root R, A gets R's class as its parent and R gets an absent
    // one.
    for (auto a = t.parent(at.node); a; a = t.parent(*a)) {
      const auto cls = mapping_.find_class_of({at.revision, *a});
      if (!cls) return NWayMergeError::unknown_source(id, ConflictOrigin{OriginKind::Node, d.selected.input, *a});
      // An ancestor of class k itself is passed over, so the parent set above stays.
      if (*cls == k) continue;
      o.ancestors.try_emplace(*cls, RevisionNode{at.revision, *a});
      o.parents.try_emplace(*cls, parent_class(*a));
    }
    return std::nullopt;
  }
};

}  // namespace

std::expected<DecidedConflicts, NWayMergeError> apply_exact_decisions(
    std::span<const ExactConflictDecision> decisions, const std::map<RevisionId, MergeInputId>& inputs,
    const class_mapping::RevisionClassMapping& mapping, const nway::RevisionTrees& trees) {
  DecisionReader reader(inputs, mapping, trees);
  for (const ExactConflictDecision& d : decisions)
    if (auto error = reader.apply(d)) return std::unexpected(std::move(*error));
  return reader.take();
}

}  // namespace kelm::merge::kernel::nway_merge
