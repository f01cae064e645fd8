/*
 * Decides for each class of corresponding nodes which revision's node it takes, which class is its
 * parent and how its children are ordered. Everything is built up in one `NWayResolution`:
 * classification fills in sources, the policy and then the explicit overrides may change them, and
 * parents and child orders are derived from what remains. A class without a source is left out of
 * the last two steps. On disagreement a conflict is recorded and, as a rule, a provisional choice
 * is still made, so later steps have something to work with.
 */
#include "kelm/merge/kernel/nway/resolve_nway.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "kelm/merge/kernel/nway/class_queries.h"
#include "kelm/merge/kernel/nway_policy/apply_nway_policy.h"
#include "kelm/merge/kernel/nway_policy/class_contribution.h"
#include "kelm/merge/kernel/nway_policy/record_index.h"
#include "kelm/merge/kernel/pcs/child_list.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::nway {

namespace {

using conflict::Conflict;
using conflict::ConflictKind;
using conflict::OriginKind;
using conflict::RevisionOrigin;
using nway_policy::ClassSelection;
using nway_policy::MergeEvidence;
using namespace nway_policy::evidence_code;

// Meant for a single `run`, because the result is moved out at its end. `out_` is the state all
// steps share.
class Resolution {
 public:
  Resolution(const nway_policy::NWayContext& context, const tree::NormalizedTree& base,
             const nway_policy::RevisionList& revisions)
      : context_(context), trees_(base, revisions) {
    out_.selections.reserve(context_.mapping.classes.size());
  }

  // The order matters: overrides follow the policy so that they have the last word on sources,
  // parents are assigned only to classes that still have a source, and child lists need the
  // parents.
  NWayResolution run(const nway_policy::MergePolicy& policy, const ResolutionOverrides& overrides) {
    // The class table can have empty slots; these get no selection.
    for (const auto& slot : context_.mapping.classes)
      if (slot) classify(*slot);
    const auto start = std::chrono::steady_clock::now();
    nway_policy::apply_nway_policy(trees_.base(), trees_.revisions(), context_, policy, out_);
    apply_overrides(overrides);
    // The time measured covers the overrides as well as the policy.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    out_.policy_ns = elapsed.count() < 0 ? 0 : saturating(static_cast<std::uint64_t>(elapsed.count()));
    assign_parents(overrides);
    order_children();
    return std::move(out_);
  }

 private:
  const nway_policy::NWayContext& context_;
  RevisionTrees trees_;
  NWayResolution out_;

  static std::uint64_t saturating(std::uint64_t ns) { return std::min(ns, std::numeric_limits<std::uint64_t>::max()); }

  const class_mapping::ClassChangeSummary& summary(ClassId c) const {
    const auto it = context_.summaries.find(c);
    KELM_ASSERT(it != context_.summaries.end(), "every live class has a change summary");
    return it->second;
  }

  ClassSelection& selection(ClassId c) {
    const auto it = out_.selections.find(c);
    KELM_ASSERT(it != out_.selections.end(), "selection exists for every class");
    return it->second;
  }

  bool content_equal(RevisionNode a, RevisionNode b) const {
    return nway_policy::nodes_content_equal(trees_.tree_of(a), a.node, trees_.tree_of(b), b.node);
  }

  void push_evidence(ClassId c, nway_policy::EvidencePayload payload, const RevisionNodeSet& candidates,
                     std::uint8_t kind, std::uint8_t reason) {
    out_.evidence.push_back(MergeEvidence{std::move(payload), candidates, c, kind, reason});
  }

  // The conflict keeps as sources only the nodes named in `sources`.
  void raise(ConflictKind kind, std::optional<ClassId> anchor, std::optional<RevisionNode> location,
             const RevisionNodeSet& members, const std::vector<RevisionNode>& path_nodes, std::string message,
             const RevisionNodeSet* sources = nullptr, const std::vector<RevisionId>& tombstones = {}) {
    // `location` must be set whenever `tombstones` is not empty, because its node id is used for
    // them.
    Conflict c = Conflict::make(kind, anchor, location, members, {}, std::move(message));
    c.path = common_key_path(trees_, path_nodes);
    if (sources)
      std::erase_if(c.origins, [&](const RevisionOrigin& o) { return !sources->contains({o.revision, o.node}); });
    // Added after the filter on `sources`, which would otherwise remove them: a revision that
    // deleted the node has no member to be named there.
    for (const RevisionId r : tombstones) c.with_origin(RevisionOrigin::tombstone(r, location->node));
    out_.conflicts.push_back(std::move(c));
  }

  void classify(const class_mapping::RevisionClass& cls) {
    const ClassId c = cls.id;
    const auto& sum = summary(c);
    RevisionNodeSet members;
    for (const auto& [r, n] : cls.members) members.insert({r, n});
    // Follows the order of the revision list, so `back()` in the helpers below means the last
    // listed revision that has the node.
    std::vector<RevisionNode> revision_members;
    for (const auto& [t, r] : trees_.revisions())
      if (const auto n = cls.get(r)) revision_members.push_back({r, *n});

    ClassSelection s;
    // A class without a base node is an insertion. Otherwise a single deleting revision is enough
    // to take the deletion path, whatever the others did.
    if (!sum.base_node) {
      classify_inserted(c, members, revision_members, s);
    } else if (!sum.deleted_by.empty()) {
      classify_deleted(c, sum, members, revision_members, s);
    } else {
      classify_kept(c, *sum.base_node, members, revision_members, s);
    }
    // Moved only now, since the helpers above still read `members`.
    s.candidates = std::move(members);
    out_.selections.emplace(c, std::move(s));
  }

  void classify_inserted(ClassId c, const RevisionNodeSet& members, const std::vector<RevisionNode>& inserted,
                         ClassSelection& s) {
    // With no member in a listed revision the class keeps no source and stays out of the result.
    if (inserted.empty()) return;
    // One insertion, or several with equal content, settles the class. The evidence tells the two
    // apart as agreed and converged.
    if (std::all_of(inserted.begin(), inserted.end(), [&](RevisionNode n) { return content_equal(n, inserted[0]); })) {
      push_evidence(c, nway_policy::SelectedEvidence{inserted[0]}, members,
                    inserted.size() == 1 ? kKindAgreed : kKindConverged, kReasonNone);
      s.source = inserted[0];
      return;
    }
    raise(ConflictKind::InsertInsert, std::nullopt, std::nullopt, members, inserted,
          fmt::format("{} revisions inserted divergent content into class {}", inserted.size(), c));
    // The last listed revision's node stands in while the conflict is open.
    s.source = inserted.back();
  }

  // A deletion wins if the revisions that kept the node left it alone. If revision 1 deletes it
  // and revision 2 modifies, moves or reorders it, the result is a `DeleteModify` conflict.
  void classify_deleted(ClassId c, const class_mapping::ClassChangeSummary& sum, const RevisionNodeSet& members,
                        const std::vector<RevisionNode>& kept, ClassSelection& s) {
    const RevisionNode base{kBaseRevision, *sum.base_node};
    RevisionNodeSet changed;
    for (const RevisionNode& n : kept)
      if (sum.modified.contains(n) || sum.moved.contains(n) || sum.reordered.contains(n)) changed.insert(n);
    if (changed.empty()) {
      // No source is set, and that is what removes the class from the result.
      push_evidence(c, nway_policy::DeletedEvidence{sum.deleted_by, base}, members, kKindAgreed, kReasonNone);
      return;
    }
    std::vector<std::string_view> changes;
    if (!sum.modified.empty()) changes.push_back("modified");
    if (!sum.moved.empty()) changes.push_back("moved");
    if (!sum.reordered.empty()) changes.push_back("reordered");
    std::vector<RevisionNode> path_nodes{base};
    path_nodes.insert(path_nodes.end(), kept.begin(), kept.end());
    // The base is added only after the test for emptiness, which it would defeat. Being in the set
    // keeps it among the conflict's origins when `raise` filters them.
    changed.insert(base);
    raise(ConflictKind::DeleteModify, std::nullopt, base, members, path_nodes,
          fmt::format("revisions {} deleted class {} while another revision changed it ({})",
                      fmt::join(sum.deleted_by, ", "), c, fmt::join(changes, ", ")),
          &changed, sum.deleted_by);
    // `kept` cannot be empty here, as `changed` was filled from it.
    s.source = kept.back();
    // The subtree is taken whole from this source, so `order_children` does not build a child list
    // for it.
    s.subtree = true;
  }

  // Looks at content alone; moves are handled in `assign_parents`. With base A and revisions A, B,
  // B the two changes converge on B. With B and C there is a `Policy` conflict and C, the later
  // one, is the provisional source.
  void classify_kept(ClassId c, std::uint32_t base_node, const RevisionNodeSet& members,
                     const std::vector<RevisionNode>& kept, ClassSelection& s) {
    const RevisionNode base{kBaseRevision, base_node};
    std::vector<RevisionNode> changed;
    for (const RevisionNode& n : kept)
      if (!content_equal(n, base)) changed.push_back(n);
    if (changed.empty()) {
      // An unchanged class takes the base node and leaves no evidence.
      s.source = base;
      return;
    }
    if (std::all_of(changed.begin(), changed.end(), [&](RevisionNode n) { return content_equal(n, changed[0]); })) {
      push_evidence(c, nway_policy::SelectedEvidence{changed[0]}, members,
                    changed.size() == 1 ? kKindAgreed : kKindConverged, kReasonNone);
      s.source = changed[0];
      return;
    }
    RevisionNodeSet sources(changed.begin(), changed.end());
    sources.insert(base);
    std::vector<RevisionNode> path_nodes{base};
    path_nodes.insert(path_nodes.end(), changed.begin(), changed.end());
    raise(ConflictKind::Policy, std::nullopt, base, members, path_nodes,
          fmt::format("{} revisions changed class {} differently", changed.size(), c), &sources);
    s.source = changed.back();
  }

  // Candidates, parent and children are left as they are; only what says where the content and the
  // child order come from is reset.
  static void clear_source(ClassSelection& s) {
    s.source.reset();
    s.subtree = false;
    s.override_node.reset();
    s.child_order_revision.reset();
  }

  // Later groups override earlier ones: deletions, then ancestors, then exact targets. Child
  // orders have to come last because `clear_source` would erase them.
  void apply_overrides(const ResolutionOverrides& o) {
    for (const ClassId k : o.deleted) {
      out_.covered.insert(k);
      // A class that also has a target is left to `apply_targets`, which clears the selection
      // itself and decides again whether the class is covered.
      if (o.targets.contains(k)) continue;
      if (const auto it = out_.selections.find(k); it != out_.selections.end()) clear_source(it->second);
    }
    for (const auto& [k, node] : o.ancestors) {
      const auto it = out_.selections.find(k);
      KELM_ASSERT(it != out_.selections.end(), "an exact resolution ancestor belongs to the correspondence");
      clear_source(it->second);
      // Only the node itself is fixed: `subtree` stays false after the reset, so its children are
      // still ordered one class at a time.
      it->second.source = node;
      it->second.candidates.insert(node);
      out_.covered.erase(k);
    }
    if (!o.targets.empty()) apply_targets(o.targets);
    for (const auto& [k, r] : o.child_orders)
      if (const auto it = out_.selections.find(k); it != out_.selections.end()) it->second.child_order_revision = r;
  }

  void apply_targets(const std::map<ClassId, ExactTarget>& targets) {
    nway_policy::RecordIndex records(out_, context_.mapping);
    for (const auto& [k, target] : targets) {
      // Done before the new evidence is pushed, so that the removal cannot concern the decision's
      // own record.
      records.remove_class_records(k);
      const auto it = out_.selections.find(k);
      KELM_ASSERT(it != out_.selections.end(), "an exact resolution target belongs to the correspondence");
      ClassSelection& s = it->second;
      clear_source(s);
      // Must come before the evidence below, which takes a copy of the candidates.
      s.candidates.insert(target.sources.begin(), target.sources.end());
      if (target.source.kind == OriginKind::Node) {
        const RevisionNode n{target.source.revision, target.source.node};
        s.source = n;
        // A node target brings its whole subtree, unlike an ancestor.
        s.subtree = true;
        out_.covered.erase(k);
        records.push_evidence(MergeEvidence{nway_policy::SelectedEvidence{n}, s.candidates, k, kKindDecision,
                                            kReasonExactDecision});
      } else {
        // Any other kind of target means the class is deleted: it gets no source, and the target's
        // node id is read as a node of the base.
        out_.covered.insert(k);
        records.push_evidence(MergeEvidence{
            nway_policy::DeletedEvidence{{target.source.revision}, {kBaseRevision, target.source.node}},
            s.candidates, k, kKindDecision, kReasonExactDecision});
      }
    }
    records.compact();
  }

  std::optional<ClassId> parent_class(RevisionNode n) const {
    const auto p = trees_.tree_of(n).parent(n.node);
    // A root has no parent class. The empty value is an answer in its own right and is compared
    // like any other parent.
    if (!p) return std::nullopt;
    return context_.mapping.class_of({n.revision, *p});
  }

  void assign_parents(const ResolutionOverrides& overrides) {
    for (auto& [k, s] : out_.selections) {
      if (!s.source) continue;
      // A fixed parent is taken without evidence or conflict, even where the revisions disagree.
      if (const auto fixed = overrides.parents.find(k); fixed != overrides.parents.end()) {
        s.parent = fixed->second;
        continue;
      }
      const class_mapping::RevisionClass& cls = context_.mapping.class_at(k);
      const auto base_node = cls.get(kBaseRevision);
      const std::optional<ClassId> base_parent =
          base_node ? parent_class({kBaseRevision, *base_node}) : std::optional<ClassId>();
      std::vector<RevisionNode> moving;
      // Holds distinct parents, with "no parent" counting as one of them.
      std::set<std::optional<ClassId>> new_parents;
      std::optional<ClassId> last_new_parent;
      for (const auto& [t, r] : trees_.revisions()) {
        const auto w = cls.get(r);
        if (!w) continue;
        const auto p = parent_class({r, *w});
        // The test for a base node is needed: an inserted root has an empty parent, just like the
        // missing base parent, and would be taken for unmoved. So for an inserted class each
        // revision that has it counts as moving.
        if (base_node && p == base_parent) continue;
        moving.push_back({r, *w});
        new_parents.insert(p);
        last_new_parent = p;
      }
      // With base parent 4, one revision moving the class to 7 and another leaving it gives 7,
      // agreed. Two moves to 7 converge. Moves to 7 and 9 conflict, and the last listed revision's
      // parent is used for now.
      if (moving.empty()) {
        s.parent = base_parent;
      } else if (new_parents.size() == 1) {
        s.parent = *new_parents.begin();
        push_evidence(k, nway_policy::SelectedEvidence{moving.back()}, s.candidates,
                      moving.size() == 1 ? kKindAgreed : kKindConverged, kReasonMovedOrReordered);
      } else {
        std::optional<RevisionNode> location;
        // An inserted class has no base node, so its conflict carries no location.
        if (base_node) location = RevisionNode{kBaseRevision, *base_node};
        Conflict c = Conflict::make(
            ConflictKind::MoveMove, base_parent, location, s.candidates, {},
            fmt::format("revisions moved class {} to {} different parents", k, new_parents.size()));
        c.path = class_key_path(trees_, cls);
        // A node moved between definitions has no place in common: it is named where the base
        // has it, so that the conflict is one over that definition rather than the whole file.
        if (c.path.empty() && location) c.path = common_key_path(trees_, std::vector<RevisionNode>{*location});
        out_.conflicts.push_back(std::move(c));
        s.parent = last_new_parent;
      }
    }
  }

  // Parents are listed first and looked up again by id after each call, so no iterator into the
  // selections is held while `resolve_child_list` works with `out_`.
  void order_children() {
    std::vector<ClassId> parents;
    for (const auto& [k, s] : out_.selections)
      if (s.source) parents.push_back(k);
    for (const ClassId p : parents) {
      if (selection(p).subtree) continue;
      std::vector<ClassId> children = pcs::resolve_child_list(p, out_, trees_, context_.mapping);
      selection(p).children = std::move(children);
    }
  }
};

}  // namespace

NWayResolution resolve_nway(const nway_policy::NWayContext& context, const tree::NormalizedTree& base,
                            const nway_policy::RevisionList& revisions, const nway_policy::MergePolicy& policy,
                            const ResolutionOverrides& overrides) {
  // A new object for each call, so nothing carries over from one merge to the next.
  return Resolution(context, base, revisions).run(policy, overrides);
}

}  // namespace kelm::merge::kernel::nway
