/*
 * Lets a test decide by path alone where an entity transform applies, while its validation and
 * identity answers stay empty whatever the input.
 */
#pragma once
// An entity transform that claims every game path below a directory and identifies nothing.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/merge/transform/entity_transform.h"

namespace kelm::merge::transform::testing {

class AppliesBelow final : public EntityTransform {
 public:
  explicit AppliesBelow(std::string dir) : dir_(std::move(dir)) {}
  std::string describe() const override { return "AppliesBelow(" + dir_ + ")"; }
  // A plain text prefix test: "events" would also claim "events_old/x.txt", so pass the directory
  // with its trailing slash. An empty string claims every path.
  bool applies_to(model::game_path::GamePath path) const override { return path.as_str().starts_with(dir_); }
  std::optional<std::string> validate(const game::eu4::script::parser::AstFile&) const override { return {}; }
  std::optional<kernel::tree::SemanticKey> entity_identity(std::span<const std::string_view>, std::string_view,
                                                           const game::eu4::script::parser::AstValue&) const override {
    return {};
  }

 private:
  std::string dir_;
};

}  // namespace kelm::merge::transform::testing
