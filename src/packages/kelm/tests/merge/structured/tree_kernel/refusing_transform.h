#pragma once
// An entity transform that applies to every path, gives no entity an identity and refuses every
// input holding `refuse = yes`: a way to make one contributor's file fail where a merge reads it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::structured::tree_kernel::testing {

class RefusingTransform final : public transform::EntityTransform {
 public:
  std::string describe() const override { return "RefusingTransform"; }
  bool applies_to(model::game_path::GamePath) const override { return true; }
  std::optional<std::string> validate(const game::eu4::script::parser::AstFile& input) const override {
    for (const auto& s : input.statements)
      if (s.is_assignment() && s.key() == "refuse") return "refused by the transform";
    return std::nullopt;
  }
  std::optional<kernel::tree::SemanticKey> entity_identity(std::span<const std::string_view>, std::string_view,
                                                           const game::eu4::script::parser::AstValue&) const override {
    return std::nullopt;
  }
};

}  // namespace kelm::merge::structured::tree_kernel::testing
