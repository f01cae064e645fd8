/*
 * Looks for deletes and renames in the mods' changes whose target has no counterpart in the base
 * game's copy of the unit. For each observation holding such an edit, the base partition is
 * fetched or normalized and matched against the tree the edit was computed on; unmatched targets
 * become descriptors copied from a prototype that names the mod and unit. Partitions normalized
 * here are kept for the call, so several mods touching one partition share its tree. A partition
 * that cannot be normalized, or a target outside its tree, ends the whole detection with an error
 * instead of findings.
 */
#include "kelm/merge/backend/stale_targets.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <variant>

#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/tree/tree_error.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "kelm/merge/transform/entity_transform.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::backend {
namespace {

using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;
using structured::tree_kernel::PartitionKey;
using structured::tree_kernel::PartitionObservation;
using structured::tree_kernel::SharedTree;

const structured::tree_kernel::DefinitionModuleAdapter kStaleDefinitionAdapter;

// A delete or rename: its kind's name and the node of the baseline-side tree it acts on.
struct RemoveTarget {
  std::string_view kind;
  NodeId node = 0;
};

// A rename is judged by the node it had before the change, since that is what the base game would
// have to hold. Other edit kinds give nothing and are skipped.
std::optional<RemoveTarget> remove_target(const kernel::delta::DeltaEdit& edit) {
  if (const auto* d = std::get_if<kernel::delta::Delete>(&edit)) return RemoveTarget{"Delete", d->node.node};
  if (const auto* r = std::get_if<kernel::delta::Rename>(&edit)) return RemoveTarget{"Rename", r->base.node};
  return std::nullopt;
}

// A path that does not parse counts as not covered by the transform, so the unit is then prepared
// by the plain definition adapter.
bool applies_to(const transform::EntityTransform& transform, std::string_view unit_path) {
  const auto path = model::game_path::GamePath::parse(unit_path);
  return path && transform.applies_to(*path);
}

// The base game's partitions: those the root of the merge lowered under the same transform are
// taken as they are, any other is normalized on first request and kept for the call.
class VanillaPartitions {
 public:
  VanillaPartitions(const game::eu4::script::ParsedScriptFile& base, const game::eu4::content::MergePolicies& policies,
                    std::shared_ptr<const transform::EntityTransform> transform,
                    const structured::tree_kernel::LoweredBase* lowered)
      : base_(base), policy_(policies, transform), transform_(std::move(transform)) {
    // Compares the pointers, not what the transforms do: trees lowered under another transform
    // object could be shaped differently and must not be mixed in. It has to read the member, as
    // the parameter was moved from above.
    if (lowered != nullptr && lowered->transform == transform_) lowered_ = &lowered->partitions;
  }

  std::expected<SharedTree, std::string> get(const PartitionKey& key) {
    // Hands out the very pointer the merge holds, which lets the caller recognise by identity a
    // change computed against this same tree.
    if (lowered_ != nullptr)
      if (const auto found = lowered_->find(key); found != lowered_->end()) return found->second;
    if (const auto found = trees_.find(key); found != trees_.end()) return found->second;
    auto tree = structured::tree_kernel::normalize_partition_isolated(source(), key, policy_);
    // A failure is not cached; it goes back to the caller, which stops at once.
    if (!tree)
      return std::unexpected(fmt::format("failed to normalize vanilla partition {}: {}",
                                         structured::tree_kernel::display(key), tree.error().display()));
    return trees_.emplace(key, std::make_shared<const NormalizedTree>(std::move(*tree))).first->second;
  }

 private:
  // Prepares the base file once, on the first partition not found in `lowered_`; a call served
  // wholly from there never pays for it.
  const structured::tree_kernel::PartitionSource& source() {
    if (source_) return *source_;
    if (transform_) {
      transform_adapter_.emplace(transform_);
      return source_.emplace(transform_adapter_->prepare(base_.ast));
    }
    return source_.emplace(kStaleDefinitionAdapter.prepare(base_.ast));
  }

  const game::eu4::script::ParsedScriptFile& base_;
  // Must stay declared before `transform_`: members are initialised in declaration order, and this
  // one copies the pointer that the next moves away. Swapped, the policy would get a null
  // transform.
  structured::policy::ContentFamilyMergePolicy policy_;
  std::shared_ptr<const transform::EntityTransform> transform_;
  std::optional<structured::tree_kernel::TransformModuleAdapter> transform_adapter_;
  std::optional<structured::tree_kernel::PartitionSource> source_;
  // Borrowed from the caller, as `base_` is, so both must outlive this object. Null when no
  // partitions were given or their transform differs.
  const std::map<PartitionKey, SharedTree>* lowered_ = nullptr;
  std::map<PartitionKey, SharedTree> trees_;
};

// Appends the findings of one observation, whose first remove-style operation is `first`.
std::expected<void, std::string> observe(const PartitionObservation& observation, std::size_t first,
                                         const NormalizedTree& vanilla, StaleVanillaTargetDescriptor prototype,
                                         std::vector<StaleVanillaTargetDescriptor>& out) {
  const NormalizedTree& baseline = *observation.base_tree;
  // Left: the base game's partition; right: the tree the mod's change was computed against.
  const kernel::matching::Matching matching = kernel::matching::match_trees(kernel::matching::kDefaultMatchOptions, vanilla, baseline);
  const auto& edits = observation.delta.edits;
  for (std::size_t i = first; i < edits.size(); ++i) {
    const auto target = remove_target(edits[i]);
    if (!target || matching.right_matched(target->node)) continue;
    // An unmatched id may also be one the baseline does not hold at all; that is an inconsistent
    // delta and an error, not a finding.
    if (!baseline.contains(target->node))
      return std::unexpected(fmt::format("semantic remove target is outside its base tree: {}",
                                         kernel::tree::TreeError::unknown_node(target->node).display()));
    const auto parent = baseline.parent(target->node);
    // A target without a parent is treated as having its parent present.
    const bool parent_present = !parent || matching.right_matched(*parent);
    const auto own_key = baseline.key_path_component(target->node);
    // A target with no key of its own cannot be named under a parent that exists, so it is passed
    // over. With the parent missing too it is still reported, with `target_key` left unset.
    if (!own_key && parent_present) continue;
    StaleVanillaTargetDescriptor& d = out.emplace_back(prototype);
    d.patch_kind = target->kind;
    // The path stops at the parent; the target's own key is kept apart in `target_key`.
    if (parent)
      for (std::string_view component : baseline.key_path(*parent)) d.target_path.emplace_back(component);
    if (own_key) d.target_key = std::string(*own_key);
    d.note = std::string(parent_present ? kStaleParentPresentNote : kStaleParentMissingNote);
  }
  return {};
}

}  // namespace

std::expected<std::vector<StaleVanillaTargetDescriptor>, std::string> detect_stale_semantic_targets(
    std::string_view unit_path, std::span<const structured::tree_kernel::ContributorDelta> deltas,
    const game::eu4::script::ParsedScriptFile* base, const game::eu4::content::MergePolicies& policies,
    const ModVersions& mod_versions, const std::shared_ptr<const transform::EntityTransform>& transform,
    const structured::tree_kernel::LoweredBase* lowered) {
  std::vector<StaleVanillaTargetDescriptor> out;
  if (base == nullptr) return out;
  // A transform that does not cover this unit is passed as null, so partitions lowered under it
  // are not reused either.
  VanillaPartitions vanilla(*base, policies, transform && applies_to(*transform, unit_path) ? transform : nullptr,
                            lowered);
  for (const structured::tree_kernel::ContributorDelta& delta : deltas) {
    const auto version = mod_versions.find(delta.node);
    StaleVanillaTargetDescriptor prototype{delta.node, version == mod_versions.end() ? "unknown" : version->second,
                                           std::string(unit_path), {}, {}, {}, {}};
    for (const PartitionObservation& observation : delta.observations) {
      const auto& edits = observation.delta.edits;
      // Finding the first delete or rename before fetching the base partition spares normalizing
      // it for observations that have none. An insert, a delete and a rename give `first` = 1,
      // where observe() then starts.
      std::size_t first = 0;
      while (first < edits.size() && !remove_target(edits[first])) ++first;
      if (first == edits.size()) continue;
      auto tree = vanilla.get(observation.partition);
      if (!tree) return std::unexpected(std::move(tree.error()));
      // A change made against the base game's own tree removes only what that tree holds.
      if (*tree == observation.base_tree) continue;
      if (auto observed = observe(observation, first, **tree, prototype, out); !observed)
        return std::unexpected(std::move(observed.error()));
    }
  }
  return out;
}

}  // namespace kelm::merge::backend
