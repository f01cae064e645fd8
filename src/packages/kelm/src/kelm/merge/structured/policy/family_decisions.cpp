// The merge side of a content family's policy: deletions weighed against edits, whole-subtree
// choices and reduced scalars.

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "kelm/game/eu4/content/numeric_reduction.h"
#include "kelm/merge/kernel/nway_policy/class_contribution.h"
#include "kelm/merge/kernel/tree/labels.h"
#include "kelm/merge/structured/control_flow/chains.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::structured::policy {

using game::eu4::content::BlockMergePolicy;
using game::eu4::content::OneSidedRemovalPolicy;
using game::eu4::content::ScalarMergePolicy;
using kernel::RevisionId;
using kernel::nway_policy::ClassContribution;
using kernel::nway_policy::DeleteResolution;
using kernel::nway_policy::DeleteUndecided;
using kernel::nway_policy::DivergenceResolution;
using kernel::nway_policy::KeepChanges;
using kernel::nway_policy::MergedValue;
using kernel::nway_policy::NWayClassContext;
using kernel::nway_policy::NWayDeletionContext;
using kernel::nway_policy::SelectRevision;
using kernel::nway_policy::SubtreeChoice;
using kernel::nway_policy::Unresolved;
namespace labels = kernel::tree::labels;

namespace {

constexpr std::string_view kScalarPrefix = "clausewitz.scalar.";
constexpr std::string_view kExclusiveMarker = ":exclusive:";

// The key of a "clausewitz.block:{key}" label; none for any other label.
std::optional<std::string_view> block_key(std::string_view label) {
  if (!label.starts_with(labels::kBlockPrefix)) return std::nullopt;
  return label.substr(labels::kBlockPrefix.size());
}

bool one_of(std::optional<std::string_view> key, std::initializer_list<std::string_view> keys) {
  return key && std::find(keys.begin(), keys.end(), *key) != keys.end();
}

bool inclusive_control_flow(std::string_view label) {
  return (label.starts_with(control_flow::kGuardedBranchPrefix) || label.starts_with(labels::kChainPrefix)) &&
         label.find(kExclusiveMarker) == std::string_view::npos;
}

template <class Flag>
bool any(const std::vector<ClassContribution>& contributions, Flag flag) {
  return std::any_of(contributions.begin(), contributions.end(), flag);
}

// The last contribution's revision as a subtree choice; none without contributions.
std::optional<RevisionId> last_revision(const std::vector<ClassContribution>& contributions) {
  if (contributions.empty()) return std::nullopt;
  return contributions.back().revision;
}

bool leaf_scalar(const ClassContribution& c) {
  const std::string_view label = c.tree->label(c.node);
  return label.size() > kScalarPrefix.size() && label.starts_with(kScalarPrefix) && c.tree->children(c.node).empty();
}

}  // namespace

// The reducer of the longest rule whose suffix ends the path; of equally long ones, the first.
std::optional<ScalarMergePolicy> scalar_reducer_for(const MergePolicies& p, std::span<const std::string_view> path) {
  const game::eu4::content::ScalarReducerRule* best = nullptr;
  for (const auto& rule : p.scalar_reducer_rules) {
    const auto& suffix = rule.path_suffix;
    if (suffix.empty() || suffix.size() > path.size()) continue;
    if (!std::equal(suffix.begin(), suffix.end(), path.end() - static_cast<std::ptrdiff_t>(suffix.size()))) continue;
    if (!best || suffix.size() > best->path_suffix.size()) best = &rule;
  }
  if (!best) return std::nullopt;
  return best->reducer;
}

DeleteResolution ContentFamilyMergePolicy::resolve_nway_delete(const NWayDeletionContext& context) const {
  const MergePolicies& p = *policies_;
  const auto& keeping = context.contributions;
  // A node the deleting mods moved was not removed: it stays only where they put it. An edit of
  // the node where it stood is a deletion against an edit, which the classification contests.
  if (context.moved_by_deleters) return DeleteUndecided{};
  // An edit outweighs a removal unless the edit is only a move.
  if (p.edit_wins_over_remove && !any(keeping, [](const auto& c) { return c.reordered || c.moved; }) &&
      any(keeping, [](const auto& c) { return c.modified; }))
    return KeepChanges{};
  if (!context.base) return DeleteUndecided{};

  const ClassContribution& base = *context.base;
  const kernel::tree::NormalizedTree& tree = *base.tree;
  const std::string_view label = tree.label(base.node);
  const std::optional<std::string_view> parent_label =
      base.parent ? std::optional(tree.label(*base.parent)) : std::nullopt;
  const std::optional<std::string_view> parent_block = parent_label ? block_key(*parent_label) : std::nullopt;
  const bool survives = context.parent_everywhere;
  const bool reparented = any(keeping, [](const auto& c) { return c.parent_changed; });

  const auto value = tree.value(base.node);
  const bool prefix_fact = value && value->size() >= 4 && (value->starts_with("pre_") || value->starts_with("post_")) &&
                           reparented && !survives;
  const bool control_flow_fact = inclusive_control_flow(label) && context.replaced_in_place && survives;
  const bool logical_block_fact = one_of(parent_block, {"OR", "AND", "NOR", "NOT", "NAND"}) && reparented && survives;
  const bool alternative_fact = one_of(parent_block, {"OR"}) && survives;

  const auto keep = [&]() -> DeleteResolution {
    if (tree.child_cardinality(*base.parent) == kernel::tree::ChildCardinality::ExactlyOne) return DeleteUndecided{};
    return KeepChanges{};
  };
  if (parent_block && reparented && survives && block_rule(*parent_block) == DivergentBlockPolicy::Union) return keep();
  if (!base.parent) return DeleteUndecided{};
  switch (p.one_sided_removal) {
    case OneSidedRemovalPolicy::Remove:
      return DeleteUndecided{};
    case OneSidedRemovalPolicy::PreserveIfParentSurvives:
      // Not for an alternative of an OR: conditions reach the merge as alternatives, so a mod that
      // narrows one (`a` becoming `AND = { a b }`) removes the plain alternative, and keeping it
      // would widen the merged condition back to what the mod narrowed.
      return survives && !alternative_fact ? keep() : DeleteUndecided{};
    case OneSidedRemovalPolicy::PreserveAdditiveStructure:
      return prefix_fact || control_flow_fact || logical_block_fact ? keep() : DeleteUndecided{};
    case OneSidedRemovalPolicy::PreserveBooleanAlternatives:
      return alternative_fact ? keep() : DeleteUndecided{};
  }
  return DeleteUndecided{};
}

std::optional<RevisionId> ContentFamilyMergePolicy::select_nway_deleted_subtree(
    const NWayDeletionContext& context) const {
  const auto& keeping = context.contributions;
  if (!any(keeping, [](const auto& c) { return c.modified; }) &&
      std::holds_alternative<KeepChanges>(resolve_nway_delete(context)))
    return last_revision(keeping);
  if (!context.base) return std::nullopt;
  const std::string_view label = context.base->tree->label(context.base->node);
  if (label.starts_with(control_flow::kGuardedBranchPrefix) && label.find(kExclusiveMarker) == std::string_view::npos &&
      context.replaced_in_place && context.parent_everywhere)
    return last_revision(keeping);
  // A chain or branch that an edit keeps against a removal comes whole from the edit: kept class
  // by class, the `limit` nobody edited would go with the removal and leave the edited effects
  // unguarded (or a branch that cannot render).
  const bool control_flow = labels::is_chain(label) || label.starts_with(control_flow::kGuardedBranchPrefix);
  if (control_flow && std::holds_alternative<KeepChanges>(resolve_nway_delete(context))) {
    const auto edit = std::find_if(keeping.rbegin(), keeping.rend(), [](const auto& c) { return c.modified; });
    if (edit != keeping.rend()) return edit->revision;
  }
  return std::nullopt;
}

std::optional<SubtreeChoice> ContentFamilyMergePolicy::select_nway_subtree(const NWayClassContext& context) const {
  if (!context.base) return std::nullopt;
  std::vector<const ClassContribution*> modified;
  for (const ClassContribution& c : context.contributions)
    if (c.modified) modified.push_back(&c);
  if (modified.size() < 2) return std::nullopt;
  const RevisionId candidate = modified.back()->revision;

  const auto key = block_key(context.base->tree->label(context.base->node));
  if (one_of(key, {"NOR", "NOT", "NAND"})) {
    // Negated blocks are never merged child by child; taking the last edit drops the others, so
    // differing edits are contested.
    SubtreeChoice choice{candidate, {}};
    const auto& digest = modified.front()->tree->digest(modified.front()->node);
    if (std::any_of(modified.begin(), modified.end(),
                    [&](const ClassContribution* c) { return c->tree->digest(c->node) != digest; }))
      choice.contest = fmt::format("{} revisions changed negated block `{}` differently", modified.size(), *key);
    return choice;
  }
  if (key && policies_->block == BlockMergePolicy::Replace && block_rule(*key) == DivergentBlockPolicy::Recurse)
    return SubtreeChoice{candidate, {}};
  return std::nullopt;
}

DivergenceResolution ContentFamilyMergePolicy::resolve_nway_divergent_node(const NWayClassContext& context) const {
  const MergePolicies& p = *policies_;
  const std::vector<const ClassContribution*> changed = kernel::nway_policy::value_writers(context);
  if (changed.empty() || !std::all_of(changed.begin(), changed.end(), [](const auto* c) { return leaf_scalar(*c); }))
    return Unresolved{};
  const auto path = changed.front()->tree->key_path(changed.front()->node);
  if (std::any_of(changed.begin() + 1, changed.end(),
                  [&](const auto* c) { return c->tree->key_path(c->node) != path; }))
    return Unresolved{};

  std::vector<std::string> values;
  for (const ClassContribution* c : changed) {
    const auto text = c->tree->value(c->node);
    if (!text) break;
    values.emplace_back(*text);
  }
  // A node without a value text has nothing to reduce. The reducers combine the changes made
  // to the base value, so a base node without a value text leaves none to change.
  if (values.size() == changed.size()) {
    std::optional<std::string_view> base;
    if (context.base && leaf_scalar(*context.base)) base = context.base->tree->value(context.base->node);
    using game::eu4::content::reduce_numeric_changes;
    if (const auto reducer = scalar_reducer_for(p, path))
      if (auto reduced = reduce_numeric_changes(*reducer, base, values)) return MergedValue{*reduced};
    if (auto reduced = reduce_numeric_changes(p.scalar, base, values)) return MergedValue{*reduced};
  }
  if (changed.size() >= 2 && p.scalar == ScalarMergePolicy::LastWriter) return SelectRevision{changed.back()->revision};
  return Unresolved{};
}

}  // namespace kelm::merge::structured::policy
