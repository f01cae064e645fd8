#pragma once
// The tree policy's answers that need no content-family rules: no anchors for control-flow
// blocks, identities of the well-known keys (desc, option, events), every other assignment keyed
// by its key among its siblings, and the modifier and option signatures. List items get no
// policy anchor. Used where no family's merge rules are at hand.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "merge/kernel/tree/tree_policy.h"

namespace kelm::merge::structured::policy {

class BasicTreePolicy final : public kernel::tree::ClausewitzTreePolicy {
 public:
  BasicTreePolicy() = default;
  explicit BasicTreePolicy(std::shared_ptr<const transform::EntityTransform> transform)
      : transform_(std::move(transform)) {}

  std::optional<kernel::tree::SemanticKey> item_anchor(std::optional<std::string_view> parent_key,
                                                       const game::eu4::script::parser::AstValue& value) const override;
  std::optional<kernel::tree::SemanticKey> assignment_anchor(
      std::optional<std::string_view> parent_key, std::string_view key,
      const game::eu4::script::parser::AstValue& value) const override;
  std::optional<std::string> assignment_signature(std::string_view key,
                                                  const game::eu4::script::parser::AstValue& value) const override;
  const transform::EntityTransform* entity_transform() const override { return transform_.get(); }

 private:
  std::shared_ptr<const transform::EntityTransform> transform_;
};

}  // namespace kelm::merge::structured::policy
