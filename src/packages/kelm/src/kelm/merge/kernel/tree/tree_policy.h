#pragma once
// What the lowering asks of a content family: the anchors that identify list items and
// assignments across revisions, the signatures that tell repeated blocks apart, and optionally an
// entity transform. Implementations never fail; an absent answer means no identity.

#include <optional>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/kernel/tree/semantic_key.h"

namespace kelm::merge::transform {
class EntityTransform;
}

namespace kelm::merge::kernel::tree {

class ClausewitzTreePolicy {
 public:
  virtual ~ClausewitzTreePolicy() = default;

  // `parent_key`: the key of the assignment whose block holds the statement.
  virtual std::optional<SemanticKey> item_anchor(std::optional<std::string_view> parent_key,
                                                 const game::eu4::script::parser::AstValue& value) const = 0;
  virtual std::optional<SemanticKey> assignment_anchor(std::optional<std::string_view> parent_key,
                                                       std::string_view key,
                                                       const game::eu4::script::parser::AstValue& value) const = 0;
  virtual std::optional<std::string> assignment_signature(std::string_view key,
                                                          const game::eu4::script::parser::AstValue& value) const = 0;
  virtual const transform::EntityTransform* entity_transform() const { return nullptr; }
  // Whether the family merges diverging blocks with this key as a union of their statements.
  virtual bool block_rule_is_union(std::string_view /*key*/) const { return false; }
};

}  // namespace kelm::merge::kernel::tree
