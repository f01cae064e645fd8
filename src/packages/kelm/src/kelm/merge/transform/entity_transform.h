#pragma once
// An entity transform takes part in the merge of some files and gives assignments an identity
// that holds across revisions (a culture renamed by one mod is still the same culture).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/semantic_key.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::transform {

class EntityTransform {
 public:
  virtual ~EntityTransform() = default;

  // What the transform is, for debug output and review texts.
  virtual std::string describe() const = 0;
  // Whether the transform takes part in the merge of this file.
  virtual bool applies_to(model::game_path::GamePath path) const = 0;
  // A message when the input cannot be merged under the transform.
  virtual std::optional<std::string> validate(const game::eu4::script::parser::AstFile& input) const = 0;
  // The identity of an assignment, given the keys of its enclosing assignments (outermost
  // first); only block values receive one.
  virtual std::optional<kernel::tree::SemanticKey> entity_identity(
      std::span<const std::string_view> assignment_path, std::string_view key,
      const game::eu4::script::parser::AstValue& value) const = 0;
};

}  // namespace kelm::merge::transform
