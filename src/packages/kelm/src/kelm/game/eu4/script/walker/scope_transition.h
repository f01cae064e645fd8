#pragma once
// The scope transition of a key in an effect context: whether a block keyed so is control flow,
// iterates over countries or provinces, or switches THIS to one scope.

#include <span>
#include <string_view>

#include "kelm/game/eu4/script/walker/walk_context.h"
#include "kelm/model/scope/scope_type.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::walker {

struct ScopeTransition {
  enum class Kind : std::uint8_t { None, ControlFlow, ScopeChange, Iterator };
  Kind kind = Kind::None;
  model::scope::ScopeType target{};  // for ScopeChange and Iterator

  bool is_none() const { return kind == Kind::None; }
};

// None unless `scope` is an EffectBody, Effect, Iterator or ScopeChange with no Trigger scope on
// its chain; otherwise by the key: control-flow words and numbers up to 100, "overlord" and
// country tags (country), the country and province iterators, numbers above 100 (province), and
// geographic names (iterator over provinces).
ScopeTransition scope_transition(std::string_view key, std::span<const model::semantic::ScopeNode> scopes,
                                 model::semantic::ScopeId scope, const WalkContext& context);

}  // namespace kelm::game::eu4::script::walker
