#include "kelm/merge/kernel/nway_policy/apply_nway_policy.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/nway/class_queries.h"
#include "kelm/merge/kernel/nway_policy/class_contribution.h"
#include "kelm/merge/kernel/nway_policy/moved_copies.h"
#include "kelm/merge/kernel/nway_policy/moved_values.h"
#include "kelm/merge/kernel/nway_policy/record_index.h"
#include "kelm/merge/kernel/nway_policy/replacement.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::nway_policy {

namespace {

using conflict::ConflictKind;
using namespace evidence_code;

bool flagged(const ClassContribution& c) { return c.modified || c.moved || c.reordered; }

// Nodes that stand for no content of their own: blocks and effect wrappers are materialised
// when a selected descendant needs them.
bool transparent(const tree::NormalizedTree& t, tree::NodeId n) {
  if (t.label(n).starts_with("clausewitz.block")) return true;
  const auto v = t.value(n);
  return v && (*v == "after" || *v == "hidden_effect" || *v == "immediate");
}

class PolicyRun {
 public:
  PolicyRun(const tree::NormalizedTree& base, const RevisionList& revisions, const NWayContext& context,
            const MergePolicy& policy, NWaySelectionState& state)
      : trees_(base, revisions),
        context_(context),
        policy_(policy),
        state_(state),
        records_(state, context.mapping),
        replacements_(trees_, context.mapping),
        moved_copies_(trees_, context.mapping),
        moved_values_(trees_, context.mapping) {}

  void run() {
    std::vector<ClassId> live;
    for (const auto& slot : context_.mapping.classes)
      if (slot) live.push_back(slot->id);
    for (const ClassId c : live) decide_class(c);
    materialise_ancestors();
    restore_children();
    records_.compact();
  }

 private:
  nway::RevisionTrees trees_;
  const NWayContext& context_;
  const MergePolicy& policy_;
  NWaySelectionState& state_;
  RecordIndex records_;
  ReplacementCache replacements_;
  MovedCopies moved_copies_;
  MovedValues moved_values_;

  const class_mapping::ClassChangeSummary& summary(ClassId c) const {
    const auto it = context_.summaries.find(c);
    KELM_ASSERT(it != context_.summaries.end(), "every live class has a change summary");
    return it->second;
  }

  ClassSelection& selection(ClassId c, const char* fact) {
    const auto it = state_.selections.find(c);
    KELM_ASSERT(it != state_.selections.end(), fact);
    return it->second;
  }

  void push_evidence(ClassId c, EvidencePayload payload, std::uint8_t kind, std::uint8_t reason) {
    records_.push_evidence(MergeEvidence{std::move(payload), selection(c, "every class has a selection").candidates,
                                         c, kind, reason});
  }

  // Replaces the class's source and withdraws what earlier decisions recorded for it.
  void set_source(ClassId c, std::optional<RevisionNode> source, bool subtree) {
    records_.invalidate_class(c);
    ClassSelection& s = selection(c, "every class has a selection");
    s.source = source;
    s.subtree = subtree;
    s.override_node.reset();
    s.child_order_revision.reset();
  }

  void select_class_source(ClassId c, const ClassContribution& from, bool subtree, std::uint8_t reason) {
    set_source(c, RevisionNode{from.revision, from.node}, subtree);
    push_evidence(c, SelectedEvidence{{from.revision, from.node}}, kKindPolicy, reason);
  }

  void cover_selected_subtree(const ClassContribution& from) {
    const auto inside = nway::subtree_classes(context_.mapping, {from.revision, from.node}, trees_);
    state_.covered.insert(inside.begin(), inside.end());
  }

  static const ClassContribution* contribution_of(const NWayClassContext& ctx, RevisionId r) {
    if (r == kBaseRevision) return ctx.base ? &*ctx.base : nullptr;
    for (const ClassContribution& c : ctx.contributions)
      if (c.revision == r) return &c;
    return nullptr;
  }

  NWayClassContext class_context(ClassId c) const {
    const auto& sum = summary(c);
    NWayClassContext ctx;
    ctx.class_id = c;
    ctx.kind = sum.base_node ? ConflictKind::Policy : ConflictKind::InsertInsert;
    const class_mapping::RevisionClass& cls = context_.mapping.class_at(c);
    if (const auto b = cls.get(kBaseRevision)) ctx.base = class_contribution(trees_, {kBaseRevision, *b}, sum);
    for (const auto& [t, r] : trees_.revisions())
      if (const auto n = cls.get(r)) ctx.contributions.push_back(class_contribution(trees_, {r, *n}, sum));
    return ctx;
  }

  bool parent_everywhere(const NWayClassContext& ctx) const {
    if (!ctx.base) return false;
    if (!ctx.base->parent) return true;
    const auto& parent_class = context_.mapping.class_at(context_.mapping.class_of({kBaseRevision, *ctx.base->parent}));
    return std::all_of(trees_.revisions().begin(), trees_.revisions().end(),
                       [&](const auto& rev) { return parent_class.get(rev.second).has_value(); });
  }

  void decide_class(ClassId c) {
    NWayClassContext ctx = class_context(c);
    contest_places_apart(ctx);
    if (choose_subtree(ctx)) return end_class(c);
    if (!summary(c).deleted_by.empty() && !decide_deletion(ctx)) return end_class(c);
    if (selection(c, "every class has a selection").source) settle_value(with_moved_from(std::move(ctx)));
    end_class(c);
  }

  // Only revisions that disagree ask where their value came from.
  NWayClassContext with_moved_from(NWayClassContext ctx) {
    if (ctx.base || ctx.contributions.size() < 2) return ctx;
    const ClassContribution& first = ctx.contributions.front();
    if (std::all_of(ctx.contributions.begin(), ctx.contributions.end(), [&](const ClassContribution& k) {
          return nodes_content_equal(*k.tree, k.node, *first.tree, first.node);
        }))
      return ctx;
    if (const auto b = moved_values_.moved_from(ctx)) {
      const RevisionNode from{kBaseRevision, *b};
      ctx.moved_from = class_contribution(trees_, from, summary(context_.mapping.class_of(from)));
    }
    return ctx;
  }

  // A condition one mod adds right under a block and another adds as an alternative of a new OR
  // in it: kept in both places, the alternative would be dead beside the plain condition, so the
  // mods' versions contest the definition.
  void contest_places_apart(const NWayClassContext& ctx) {
    if (ctx.base) return;
    for (const ClassContribution& k : ctx.contributions)
      if (moved_copies_.added_as_alternative_elsewhere({k.revision, k.node}))
        if (const auto block = parent_class({k.revision, k.node})) return raise_block_conflict(*block);
  }

  // The mods wrote the block differently, one keeping a condition plainly, another among the
  // alternatives of an OR in it: the conflict is over the block, each mod's version whole, so that
  // a decision takes one of them, never a half of each.
  void raise_block_conflict(ClassId block) {
    const class_mapping::RevisionClass& cls = context_.mapping.class_at(block);
    const std::size_t revisions = cls.members.size() - (cls.get(kBaseRevision) ? 1 : 0);
    raise_class_conflict(block, cls.get(kBaseRevision)
                                    ? fmt::format("{} revisions changed class {} differently", revisions, block)
                                    : fmt::format("{} revisions inserted divergent content into class {}", revisions, block));
  }

  bool choose_subtree(const NWayClassContext& ctx) {
    const auto choice = policy_.select_nway_subtree(ctx);
    if (!choice) return false;
    const ClassContribution* from = contribution_of(ctx, choice->revision);
    if (!from) return false;
    select_class_source(ctx.class_id, *from, true, kReasonSubtree);
    cover_selected_subtree(*from);
    if (choice->contest) raise_policy_conflict(ctx, *choice->contest);
    return true;
  }

  // False when the class stays undecided: the classification's record for it stands.
  bool decide_deletion(const NWayClassContext& ctx) {
    const ClassId c = ctx.class_id;
    NWayDeletionContext del{summary(c).deleted_by, ctx.contributions, ctx.base, c, ctx.kind, parent_everywhere(ctx),
                            false};
    if (ctx.base) del.replaced_in_place = replacements_.replaced_in_place(ctx.base->node, del.deleted_by, del.contributions);
    if (ctx.base && !ctx.contributions.empty())
      del.moved_by_deleters = moved_copies_.moved_by_every_deleter(ctx.base->node, del.deleted_by);

    if (const auto r = policy_.select_nway_deleted_subtree(del)) {
      if (const ClassContribution* from = contribution_of(ctx, *r)) {
        select_class_source(c, *from, true, kReasonSubtree);
        cover_selected_subtree(*from);
        return true;
      }
    }
    const std::uint8_t reason =
        std::any_of(ctx.contributions.begin(), ctx.contributions.end(), flagged) ? kReasonDeletionChanged
                                                                                 : kReasonDeletionUntouched;
    const DeleteResolution answer = policy_.resolve_nway_delete(del);
    if (std::holds_alternative<KeepChanges>(answer)) {
      if (ctx.contributions.empty()) return false;
      const auto last_flagged = std::find_if(ctx.contributions.rbegin(), ctx.contributions.rend(), flagged);
      const ClassContribution& from = last_flagged != ctx.contributions.rend() ? *last_flagged : ctx.contributions.back();
      select_class_source(c, from, false, reason);
      return true;
    }
    if (const auto* pick = std::get_if<SelectRevision>(&answer)) {
      const auto& deleting = del.deleted_by;
      if (std::find(deleting.begin(), deleting.end(), pick->revision) == deleting.end()) {
        const ClassContribution* from = contribution_of(ctx, pick->revision);
        if (!from) return false;
        select_class_source(c, *from, false, reason);
        return true;
      }
      KELM_ASSERT(ctx.base.has_value(), "a deletion context always has a base");
      set_source(c, std::nullopt, false);
      push_evidence(c, DeletedEvidence{deleting, {kBaseRevision, ctx.base->node}}, kKindPolicy, reason);
      return true;
    }
    return false;  // undecided or declined: the reason of a refusal is not kept
  }

  void settle_value(const NWayClassContext& ctx) {
    const ClassId c = ctx.class_id;
    const std::vector<const ClassContribution*> candidates = value_writers(ctx);
    const bool some_changed = std::any_of(ctx.contributions.begin(), ctx.contributions.end(),
                                          [](const ClassContribution& k) { return k.content_changed; });
    const bool diverge = std::any_of(candidates.begin(), candidates.end(), [&](const ClassContribution* k) {
      return !nodes_content_equal(*k->tree, k->node, *candidates.front()->tree, candidates.front()->node);
    });
    if (!diverge) keep_writers_value(ctx, candidates);
    if (!diverge && !(ctx.base && some_changed)) return;

    const DivergenceResolution answer = policy_.resolve_nway_divergent_node(ctx);
    if (std::holds_alternative<KeepSelected>(answer)) {
      const RevisionNode current = *selection(c, "every class has a selection").source;
      set_source(c, current, false);
      push_evidence(c, SelectedEvidence{current}, kKindPolicy, kReasonResolvedNode);
      return;
    }
    if (const auto* pick = std::get_if<SelectRevision>(&answer)) {
      if (const ClassContribution* from = contribution_of(ctx, pick->revision)) {
        select_class_source(c, *from, false, kReasonResolvedNode);
        // A value picked from several mods' changes is recorded like a merged one, so that the
        // report lists it with every mod's value.
        if (diverge && leaf_values(candidates) && leaf_values({from}))
          record_value(c, *from, candidates, std::string(*from->tree->value(from->node)));
        return;
      }
    }
    if (const auto* merged = std::get_if<MergedValue>(&answer); merged && merge_applies(ctx)) {
      const ClassContribution& last = ctx.contributions.back();
      set_source(c, RevisionNode{last.revision, last.node}, false);
      record_value(c, ctx.contributions.front(), candidates, merged->text);
      push_evidence(c, MergedEvidence{merged->text}, kKindPolicy, kReasonMergedValue);
      return;
    }
    if (diverge)
      raise_policy_conflict(ctx, fmt::format("{} revisions changed class {} differently", candidates.size(), c));
  }

  // Writers that agree give the class their value, whichever revision the classification chose,
  // and settle what it raised over revisions that only moved the value (keeping the base's).
  void keep_writers_value(const NWayClassContext& ctx, const std::vector<const ClassContribution*>& writers) {
    if (writers.empty()) return;
    std::vector<const ClassContribution*> changed;
    for (const ClassContribution& k : ctx.contributions)
      if (!ctx.base || k.content_changed) changed.push_back(&k);
    const RevisionNode current = *selection(ctx.class_id, "every class has a selection").source;
    const bool movers = changed.size() > writers.size();
    if (movers || std::none_of(writers.begin(), writers.end(),
                               [&](const ClassContribution* k) { return RevisionNode{k->revision, k->node} == current; }))
      select_class_source(ctx.class_id, *writers.back(), false, kReasonResolvedNode);
    // Listed with the value the movers kept (as the base's contribution), so that the report
    // tells a change kept over a move from a value picked among changes.
    const auto& from = ctx.base ? ctx.base : ctx.moved_from;
    if (!movers || !from || !leaf_values(changed) || !from->tree->value(from->node)) return;
    record_value(ctx.class_id, *writers.back(), changed, std::string(*writers.back()->tree->value(writers.back()->node)));
    selection(ctx.class_id, "every class has a selection")
        .override_node->contributions.emplace_back(kBaseRevision, std::string(*from->tree->value(from->node)));
  }

  static bool leaf_values(const std::vector<const ClassContribution*>& contributions) {
    return std::all_of(contributions.begin(), contributions.end(), [](const ClassContribution* k) {
      return k->tree->children(k->node).empty() && k->tree->value(k->node);
    });
  }

  // The class's value `value`, placed at `at`'s key path, with what each writer wrote.
  void record_value(ClassId c, const ClassContribution& at, const std::vector<const ClassContribution*>& writers,
                    std::string value) {
    OverrideNode record;
    for (const std::string_view component : at.tree->key_path(at.node)) record.key_path.emplace_back(component);
    for (const ClassContribution* k : writers)
      record.contributions.emplace_back(k->revision, std::string(*k->tree->value(k->node)));
    record.value = std::move(value);
    selection(c, "every class has a selection").override_node = std::move(record);
  }

  // A merged text replaces scalar values only: every contribution a childless node with a value,
  // under one label and one key path.
  static bool merge_applies(const NWayClassContext& ctx) {
    if (ctx.contributions.size() < 2) return false;
    const ClassContribution& first = ctx.contributions.front();
    const auto first_path = first.tree->key_path(first.node);
    return std::all_of(ctx.contributions.begin(), ctx.contributions.end(), [&](const ClassContribution& k) {
      return k.tree->children(k.node).empty() && k.tree->value(k.node) &&
             k.tree->label(k.node) == first.tree->label(first.node) && k.tree->key_path(k.node) == first_path;
    });
  }

  // Located at the base node, with every member of the class as a candidate.
  void raise_policy_conflict(const NWayClassContext& ctx, std::string message) {
    raise_class_conflict(ctx.class_id, std::move(message));
  }

  // A conflict over every revision's node of class `c`, located at the base game's node if any.
  void raise_class_conflict(ClassId c, std::string message) {
    if (records_.has_live_conflict(c)) return;
    const class_mapping::RevisionClass& cls = context_.mapping.class_at(c);
    RevisionNodeSet members;
    for (const auto& [r, n] : cls.members) members.insert({r, n});
    std::optional<RevisionNode> location;
    if (const auto base = cls.get(kBaseRevision)) location = RevisionNode{kBaseRevision, *base};
    conflict::Conflict conflict =
        conflict::Conflict::make(ConflictKind::Policy, selection(c, "every class has a selection").parent, location,
                                 members, {}, std::move(message));
    const std::vector<RevisionNode> ordered(members.begin(), members.end());
    conflict.path = nway::common_key_path(trees_, ordered);
    records_.push_conflict(std::move(conflict));
  }

  void end_class(ClassId c) {
    ClassSelection& s = selection(c, "every class has a selection");
    if (s.source && !s.subtree) s.child_order_revision.reset();
  }

  // The class of a member's parent in its own revision; absent at a root.
  std::optional<ClassId> parent_class(RevisionNode member) const {
    const auto p = trees_.tree_of(member).parent(member.node);
    if (!p) return std::nullopt;
    return context_.mapping.class_of({member.revision, *p});
  }

  bool parents_agree(ClassId x) const {
    std::optional<std::optional<ClassId>> seen;
    for (const auto& [r, n] : context_.mapping.class_at(x).members) {
      const auto p = parent_class({r, n});
      if (seen && *seen != p) return false;
      seen = p;
    }
    return true;
  }

  void materialise_ancestors() {
    std::vector<RevisionNode> sources;
    for (const auto& [c, s] : state_.selections)
      if (s.source) sources.push_back(*s.source);
    // A walk that reaches a node an earlier walk stood on would repeat that walk's steps: what
    // they decide depends only on the node and on sources that walks only ever add.
    std::map<RevisionId, std::vector<char>> walked;  // by revision, by node
    for (const RevisionNode& source : sources) {
      const tree::NormalizedTree& t = trees_.tree_of(source);
      std::vector<char>& stood_on = walked[source.revision];
      if (stood_on.empty()) stood_on.assign(t.size(), 0);
      tree::NodeId x = source.node;
      while (const auto a = t.parent(x)) {
        if (std::exchange(stood_on[x], 1) != 0) break;
        if (!parents_agree(context_.mapping.class_of({source.revision, x}))) break;
        const ClassId ancestor = context_.mapping.class_of({source.revision, *a});
        if (!selection(ancestor, "every ancestor has a selection record").source) {
          if (!transparent(t, *a)) break;
          set_source(ancestor, RevisionNode{source.revision, *a}, false);
          push_evidence(ancestor, SelectedEvidence{{source.revision, *a}}, kKindStructural, kReasonRepair);
        }
        x = *a;
      }
    }
  }

  static bool under_control_flow(const tree::NormalizedTree& t, tree::NodeId from) {
    for (std::optional<tree::NodeId> n = from; n; n = t.parent(*n))
      if (t.label(*n).starts_with("clausewitz.control_flow.")) return true;
    return false;
  }

  void restore_children() {
    const tree::NormalizedTree& base = trees_.base();
    for (tree::NodeId b = 0; b < base.size(); ++b) {  // the arena is in pre-order
      const ClassId k = context_.mapping.class_of({kBaseRevision, b});
      if (selection(k, "every base node has a selection record").source) continue;
      const auto bp = base.parent(b);
      if (!bp) continue;
      const ClassId q = context_.mapping.class_of({kBaseRevision, *bp});
      const auto kept = selection(q, "every base node has a selection record").source;
      if (!kept) continue;
      const auto& k_deleting = summary(k).deleted_by;
      const auto& q_deleting = summary(q).deleted_by;
      if (k_deleting.empty() || q_deleting.empty()) continue;
      if (!std::all_of(k_deleting.begin(), k_deleting.end(), [&](RevisionId r) {
            return std::find(q_deleting.begin(), q_deleting.end(), r) != q_deleting.end();
          }))
        continue;
      if (under_control_flow(base, *bp)) continue;
      const auto m = context_.mapping.class_at(k).get(kept->revision);
      if (!m) continue;
      // A chain comes back whole: its branches lie under control flow, which is not restored
      // class by class, and the chain alone would stand without an `if`.
      const RevisionNode restored{kept->revision, *m};
      const bool chain = tree::labels::is_chain(base.label(b));
      set_source(k, restored, chain);
      if (chain) {
        const auto inside = nway::subtree_classes(context_.mapping, restored, trees_);
        state_.covered.insert(inside.begin(), inside.end());
      }
      push_evidence(k, SelectedEvidence{restored}, kKindStructural, kReasonRepair);
    }
  }
};

}  // namespace

void apply_nway_policy(const tree::NormalizedTree& base, const RevisionList& revisions, const NWayContext& context,
                       const MergePolicy& policy, NWaySelectionState& state) {
  PolicyRun(base, revisions, context, policy, state).run();
}

}  // namespace kelm::merge::kernel::nway_policy
