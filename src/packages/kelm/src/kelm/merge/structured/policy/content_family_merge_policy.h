#pragma once
// A content family's merge policies as the merge kernel consults them: as tree policy it anchors
// list items and assignments so that matching finds the same statement in every revision; as
// merge policy it weighs deletions against edits, chooses whole subtrees and reduces diverging
// scalars. It holds no state of its own and never fails: an absent answer leaves the kernel's
// own rule in force.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/kernel/nway_policy/merge_policy.h"
#include "kelm/merge/kernel/tree/tree_policy.h"

namespace kelm::merge::structured::policy {

using game::eu4::content::DivergentBlockPolicy;
using game::eu4::content::MergePolicies;

class ContentFamilyMergePolicy final : public kernel::tree::ClausewitzTreePolicy,
                                       public kernel::nway_policy::MergePolicy {
 public:
  // `policies` must outlive the policy (the family table's records live as long as the process).
  explicit ContentFamilyMergePolicy(const MergePolicies& policies,
                                    std::shared_ptr<const transform::EntityTransform> transform = nullptr)
      : policies_(&policies), transform_(std::move(transform)) {}

  const MergePolicies& policies() const { return *policies_; }

  // The first rule of `divergent_block_rules` for exactly this key, else `divergent_block`.
  DivergentBlockPolicy block_rule(std::string_view key) const;

  // Tree side.
  std::optional<kernel::tree::SemanticKey> item_anchor(std::optional<std::string_view> parent_key,
                                                       const game::eu4::script::parser::AstValue& value) const override;
  std::optional<kernel::tree::SemanticKey> assignment_anchor(
      std::optional<std::string_view> parent_key, std::string_view key,
      const game::eu4::script::parser::AstValue& value) const override;
  std::optional<std::string> assignment_signature(std::string_view key,
                                                  const game::eu4::script::parser::AstValue& value) const override;
  const transform::EntityTransform* entity_transform() const override { return transform_.get(); }
  bool block_rule_is_union(std::string_view key) const override {
    return block_rule(key) == DivergentBlockPolicy::Union;
  }

  // Merge side.
  kernel::nway_policy::DeleteResolution resolve_nway_delete(
      const kernel::nway_policy::NWayDeletionContext& context) const override;
  std::optional<kernel::nway_policy::SubtreeChoice> select_nway_subtree(
      const kernel::nway_policy::NWayClassContext& context) const override;
  kernel::nway_policy::DivergenceResolution resolve_nway_divergent_node(
      const kernel::nway_policy::NWayClassContext& context) const override;
  std::optional<kernel::RevisionId> select_nway_deleted_subtree(
      const kernel::nway_policy::NWayDeletionContext& context) const override;

 private:
  const MergePolicies* policies_;
  std::shared_ptr<const transform::EntityTransform> transform_;
};

// The merge policies of the family that owns the game path; the default policies when no family
// does or the text is no game path.
const MergePolicies& family_merge_policies(std::string_view game_path);

// The reducer of the family's longest rule whose suffix ends the key path (of equally long ones,
// the first); none when no rule names the path and the family's own scalar policy applies.
std::optional<game::eu4::content::ScalarMergePolicy> scalar_reducer_for(const MergePolicies& p,
                                                                        std::span<const std::string_view> path);

}  // namespace kelm::merge::structured::policy
