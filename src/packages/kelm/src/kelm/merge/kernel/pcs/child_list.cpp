/*
 * Settles the child list of one parent class from the lists that the base and the revisions hold
 * for it. An order decided earlier comes first; otherwise the selected source's node says whether
 * the parent takes a single child, sorted children or an ordered merge. The ordered merge turns
 * the lists into predecessor and successor constraints, sorts them topologically, and joins the
 * lists one after another if the constraints contradict each other. Selections must be in place
 * before the call. Besides returning the list, a run writes to the shared state: evidence,
 * conflicts, covered classes and sometimes a child's source.
 */
#include "kelm/merge/kernel/pcs/child_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "kelm/merge/kernel/nway/class_queries.h"
#include "kelm/merge/kernel/pcs/pcs.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::pcs {

namespace {

using conflict::Conflict;
using conflict::ConflictKind;
using nway_policy::ClassSelection;
using nway_policy::MergeEvidence;
using namespace nway_policy::evidence_code;

// The largest value sorts behind every real index, so a child missing from a list ranks there
// after those present.
constexpr std::uint64_t kAbsent = std::numeric_limits<std::uint64_t>::max();

using ChildList = std::vector<ClassId>;

// Serves one parent and one call of `run`: the lists are read in the constructor and not
// refreshed, and a second call could append the same records again.
class ChildListRun {
 public:
  ChildListRun(ClassId parent, nway_policy::NWaySelectionState& state, const nway::RevisionTrees& trees,
               const class_mapping::RevisionClassMapping& mapping)
      : p_(parent), state_(state), trees_(trees), mapping_(mapping) {
    const auto it = state_.selections.find(p_);
    KELM_ASSERT(it != state_.selections.end(), "selection exists for every class");
    KELM_ASSERT(it->second.source.has_value(), "a live required-slot parent has a selected source");
    source_ = *it->second.source;
    base_list_ = list_of(kBaseRevision);
    // `revision_lists_[i]` belongs to `trees_.revisions()[i]`; `decided_order` relies on the two
    // having the same order.
    for (const auto& [t, r] : trees_.revisions()) revision_lists_.push_back(list_of(r));
  }

  ChildList run() {
    const std::size_t conflicts_before = state_.conflicts.size();
    const tree::NormalizedTree& t = trees_.tree_of(source_);
    const bool exactly_one = t.child_cardinality(source_.node) == tree::ChildCardinality::ExactlyOne;
    ChildList result;
    // Tried before the kind of slot is looked at, so a decision also overrides the choice that
    // `required_slot` would make.
    if (auto decided = decided_order()) {
      result = std::move(*decided);
    } else if (exactly_one) {
      // Returns past the evidence below, because a slot with divergent values is reported as a
      // conflict instead.
      return required_slot();
    } else if (t.child_order(source_.node) == tree::ChildOrder::Commutative) {
      result = commutative();
    } else {
      result = ordered();
    }
    // Any difference from the base list counts, an added or missing child as well as a changed
    // order.
    const bool reordered = std::any_of(revision_lists_.begin(), revision_lists_.end(),
                                       [&](const ChildList& l) { return l != base_list_; });
    // Only conflicts raised in this run hold the record back, hence the count taken at the start.
    // A decided order passes here too, so it can carry this record beside its own.
    if (!exactly_one && reordered && state_.conflicts.size() == conflicts_before)
      push_child_list_evidence(kKindStructural, kReasonMovedOrReordered);
    return result;
  }

 private:
  ClassId p_;
  nway_policy::NWaySelectionState& state_;
  const nway::RevisionTrees& trees_;
  const class_mapping::RevisionClassMapping& mapping_;
  RevisionNode source_;
  ChildList base_list_;
  std::vector<ChildList> revision_lists_;

  ClassSelection& parent_selection() { return state_.selections.at(p_); }

  ChildList list_of(RevisionId r) const {
    return nway::revision_child_classes(trees_.tree(r), r, p_, mapping_, state_.selections);
  }

  void push_child_list_evidence(std::uint8_t kind, std::uint8_t reason) {
    state_.evidence.push_back(
        MergeEvidence{nway_policy::ChildListEvidence{}, parent_selection().candidates, p_, kind, reason});
  }

  std::set<ClassId> all_children() const {
    std::set<ClassId> out(base_list_.begin(), base_list_.end());
    for (const ChildList& l : revision_lists_) out.insert(l.begin(), l.end());
    return out;
  }

  // Gives none without a decision, and also when the decided revision is not among the lists; the
  // usual rules then apply.
  std::optional<ChildList> decided_order() {
    const auto q = parent_selection().child_order_revision;
    if (!q) return std::nullopt;
    // The base is not in `revision_lists_`, so it is handled apart.
    const ChildList* chosen = *q == kBaseRevision ? &base_list_ : nullptr;
    for (std::size_t i = 0; i < revision_lists_.size() && !chosen; ++i)
      if (trees_.revisions()[i].second == *q) chosen = &revision_lists_[i];
    if (!chosen) return std::nullopt;
    // Children that the chosen list leaves out are noted as covered: if it holds 1 and 2 while
    // another list also has 3, class 3 goes into `covered` and not into the result.
    for (const ClassId c : all_children())
      if (std::find(chosen->begin(), chosen->end(), c) == chosen->end()) state_.covered.insert(c);
    push_child_list_evidence(kKindPolicy, kReasonDecidedOrder);
    return *chosen;
  }

  // Returns exactly one class in every case. One value across the base and all revisions fills the
  // slot silently; none or several lead to a tentative pick and a `ValueSlot` conflict.
  ChildList required_slot() {
    const std::set<ClassId> distinct = all_children();
    if (distinct.size() == 1) return {*distinct.begin()};
    const tree::NormalizedTree& t = trees_.tree_of(source_);
    const auto kids = t.children(source_.node);
    KELM_ASSERT(kids.size() == 1, "normalized exactly-one nodes always have one source child");
    const RevisionNode source_child{source_.revision, kids[0]};
    const ClassId c0 = mapping_.class_of(source_child);

    // The last revision with a child wins, then the base, and the source's own child is the last
    // resort. Revision lists {5}, {7} and {} give 7.
    ClassId candidate = c0;
    const auto last = std::find_if(revision_lists_.rbegin(), revision_lists_.rend(),
                                   [](const ChildList& l) { return !l.empty(); });
    if (last != revision_lists_.rend())
      candidate = last->front();
    else if (!base_list_.empty())
      candidate = base_list_.front();
    const auto it = state_.selections.find(candidate);
    KELM_ASSERT(it != state_.selections.end(), "every required-slot child has a selection record");
    // A class without a source is deleted from the merged tree, which would leave the required
    // slot empty. It is brought back with the child of the parent's selected source.
    if (!it->second.source) {
      it->second.source = source_child;
      it->second.parent = p_;
    }

    std::optional<RevisionNode> location;
    const class_mapping::RevisionClass& parent_class = mapping_.class_at(p_);
    // The location stays empty when the base lacks the parent or does not hold exactly one child
    // there.
    if (const auto b = parent_class.get(kBaseRevision)) {
      const auto base_kids = trees_.base().children(*b);
      if (base_kids.size() == 1) location = RevisionNode{kBaseRevision, base_kids[0]};
    }
    RevisionNodeSet nodes;
    std::set<ClassId> named = distinct;
    // The source's child joins even if no list holds it, so the conflict still names nodes when
    // every list is empty. It is kept out of `distinct`, whose size the message reports.
    named.insert(c0);
    for (const ClassId c : named)
      for (const auto& [r, n] : mapping_.class_at(c).members) nodes.insert({r, n});
    const std::string message =
        distinct.empty()
            ? fmt::format("required child slot under class {} lost every selected value; retained the selected "
                          "source value tentatively",
                          p_)
            : fmt::format("required child slot under class {} contains {} divergent values", p_, distinct.size());
    Conflict c = Conflict::make(ConflictKind::ValueSlot, p_, location, std::move(nodes), {}, message);
    c.path = nway::class_key_path(trees_, parent_class);
    state_.conflicts.push_back(std::move(c));
    return {candidate};
  }

  // Sorts by what each child's selected source holds, since the order in the revisions has no
  // meaning here. The class id comes last and differs for each child, so no two children tie and
  // the result does not depend on the order of the revisions. An empty optional compares below any
  // value, so children without a signature lead.
  ChildList commutative() const {
    const std::set<ClassId> distinct = all_children();
    struct Keyed {
      std::optional<std::string_view> signature;
      std::optional<tree::SemanticKeyRef> key;
      std::string_view label;
      ClassId id;
      auto tie() const { return std::tie(signature, key, label, id); }
    };
    std::vector<Keyed> keyed;
    for (const ClassId c : distinct) {
      const auto it = state_.selections.find(c);
      KELM_ASSERT(it != state_.selections.end() && it->second.source, "commutative child is live");
      const RevisionNode s = *it->second.source;
      const tree::NormalizedTree& t = trees_.tree_of(s);
      keyed.push_back({t.signature(s.node), t.semantic_key(s.node), t.label(s.node), c});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.tie() < b.tie(); });
    ChildList out;
    for (const Keyed& k : keyed) out.push_back(k.id);
    return out;
  }

  // When the revisions agree, their list is taken without asking the base: with base 1, 2, 3 and
  // each revision at 1, 3, the result is 1, 3. With no revisions, the constraints come from the
  // base alone.
  ChildList ordered() {
    if (!revision_lists_.empty() &&
        std::all_of(revision_lists_.begin(), revision_lists_.end(),
                    [&](const ChildList& l) { return l == revision_lists_.front(); }))
      return revision_lists_.front();
    return merge_by_constraints();
  }

  // Holds one position per list, the base first, to rank slots that the constraints leave free. A
  // child at base index 2 that the only revision lacks gets 2 and `kAbsent`. The start has 0 in
  // every list and the end has `kAbsent`.
  SlotKey slot_key(PcsSlot slot, const std::vector<std::map<ClassId, std::uint64_t>>& index) const {
    SlotKey key{static_cast<std::uint8_t>(slot.kind), {}, slot};
    for (const auto& positions : index) {
      if (slot.kind == PcsSlot::Kind::Start) {
        key.positions.push_back(0);
      } else if (slot.kind == PcsSlot::Kind::End) {
        key.positions.push_back(kAbsent);
      } else {
        const auto it = positions.find(slot.id);
        key.positions.push_back(it == positions.end() ? kAbsent : it->second);
      }
    }
    return key;
  }

  // A three-way merge on triples: a base triple survives only if every revision still has it, and
  // a triple that any revision adds is taken in. The order then comes from a topological sort, in
  // which a slot is ready once all its predecessors are out.
  ChildList merge_by_constraints() {
    const std::set<PcsTriple> base_pcs = pcs_triples(p_, base_list_);
    std::set<PcsTriple> broken, added;
    for (const ChildList& l : revision_lists_) {
      const std::set<PcsTriple> rev = pcs_triples(p_, l);
      std::set_difference(base_pcs.begin(), base_pcs.end(), rev.begin(), rev.end(),
                          std::inserter(broken, broken.end()));
      std::set_difference(rev.begin(), rev.end(), base_pcs.begin(), base_pcs.end(),
                          std::inserter(added, added.end()));
    }
    std::set<PcsTriple> constraints;
    std::set_difference(base_pcs.begin(), base_pcs.end(), broken.begin(), broken.end(),
                        std::inserter(constraints, constraints.end()));
    constraints.insert(added.begin(), added.end());

    std::set<PcsSlot> slots;
    // Children are entered on their own first, because one whose triples were all broken would
    // otherwise drop out of the result.
    for (const ClassId c : all_children()) slots.insert(PcsSlot::node(c));
    std::map<PcsSlot, std::set<PcsSlot>> successors;
    std::map<PcsSlot, std::set<PcsSlot>> predecessors;
    for (const PcsTriple& t : constraints) {
      slots.insert(t.predecessor);
      slots.insert(t.successor);
      successors[t.predecessor].insert(t.successor);
      predecessors[t.successor].insert(t.predecessor);
    }
    std::map<PcsSlot, std::size_t> indegree;
    // Both neighbour tables hold sets, so each edge counts once here and is taken off once in the
    // loop below. The lookup creates an empty set for a slot without predecessors, which gives 0.
    for (const PcsSlot& s : slots) indegree[s] = predecessors[s].size();

    std::vector<std::map<ClassId, std::uint64_t>> index(1 + revision_lists_.size());
    // `emplace` keeps the first position if a class appears twice: in 5, 8, 5 the class 5 has
    // index 0.
    for (std::size_t i = 0; i < base_list_.size(); ++i) index[0].emplace(base_list_[i], i);
    for (std::size_t r = 0; r < revision_lists_.size(); ++r)
      for (std::size_t i = 0; i < revision_lists_[r].size(); ++i) index[r + 1].emplace(revision_lists_[r][i], i);
    std::map<PcsSlot, SlotKey> keys;
    for (const PcsSlot& s : slots) keys.emplace(s, slot_key(s, index));

    // Ordered by key, so the choice among several ready slots is the same on every run.
    std::set<SlotKey> ready;
    for (const auto& [s, d] : indegree)
      if (d == 0) ready.insert(keys.at(s));
    ChildList out;
    std::size_t emitted = 0;
    while (!ready.empty()) {
      const PcsSlot s = ready.begin()->slot;
      ready.erase(ready.begin());
      ++emitted;
      // The start and end markers shape the order but are no children, so they are counted and not
      // listed.
      if (s.kind == PcsSlot::Kind::Node) out.push_back(s.id);
      for (const PcsSlot& next : successors[s]) {
        const auto it = indegree.find(next);
        KELM_ASSERT(it != indegree.end(), "successor has an indegree entry");
        if (--it->second == 0) ready.insert(keys.at(next));
      }
    }
    // A slot on a cycle, or behind one, never reaches indegree 0, so a shortfall in the count
    // reveals the cycle.
    if (emitted == slots.size()) return out;
    return cycle_fallback(slots.size() - emitted);
  }

  // Drops the partial order and reports an `Ordering` conflict with a list that still holds every
  // child once. `stuck` also counts the slots that wait behind the cycle.
  ChildList cycle_fallback(std::size_t stuck) {
    const class_mapping::RevisionClass& parent_class = mapping_.class_at(p_);
    std::optional<RevisionNode> location;
    if (const auto b = parent_class.get(kBaseRevision)) location = RevisionNode{kBaseRevision, *b};
    Conflict c = Conflict::make(ConflictKind::Ordering, p_, location, parent_selection().candidates, {},
                                fmt::format("ordering constraints under class {} form a cycle across {} nodes", p_,
                                            stuck));
    c.path = nway::class_key_path(trees_, parent_class);
    state_.conflicts.push_back(std::move(c));
    ChildList out;
    std::set<ClassId> seen;
    auto take = [&](const ChildList& l) {
      for (const ClassId k : l)
        if (seen.insert(k).second) out.push_back(k);
    };
    // The base order leads, and each revision then adds what is not yet seen: base 1, 2 with
    // revisions 2, 1, 3 and 1, 4, 2 gives 1, 2, 3, 4.
    take(base_list_);
    for (const ChildList& l : revision_lists_) take(l);
    return out;
  }
};

}  // namespace

// Each call reads the lists anew from the trees and `state`, so selections changed since an
// earlier call, including a source set by `required_slot`, are taken into account.
std::vector<ClassId> resolve_child_list(ClassId parent, nway_policy::NWaySelectionState& state,
                                        const nway::RevisionTrees& trees,
                                        const class_mapping::RevisionClassMapping& mapping) {
  return ChildListRun(parent, state, trees, mapping).run();
}

}  // namespace kelm::merge::kernel::pcs
