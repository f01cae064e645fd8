/*
 * Sorts a block key by a chain of tests in which the first match decides. The scope is judged
 * before the key, so outside an effect no key gets a transition. Fixed words are compared first,
 * then numbers, then tags, and the run's geographic names last.
 */
#include "kelm/game/eu4/script/walker/scope_transition.h"

#include "kelm/game/eu4/script/reference/keyword_tests.h"
#include "kelm/game/eu4/script/walker/scope_chain.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::walker {

namespace {

// The node's own kind is tested first, and the chain is climbed only for the four kinds that pass.
// The climb is needed because an Effect or Iterator below a Trigger belongs to a condition. An id
// outside the list gives false.
bool is_effect_context(std::span<const ScopeNode> scopes, ScopeId scope) {
  const ScopeNode* node = scope_at(scopes, scope);
  if (node == nullptr) return false;
  switch (node->kind) {
    case ScopeKind::EffectBody:
    case ScopeKind::Effect:
    case ScopeKind::Iterator:
    case ScopeKind::ScopeChange:
      break;
    default:
      return false;
  }
  return !chain_has_kind(scopes, scope, ScopeKind::Trigger);
}

ScopeTransition of(ScopeTransition::Kind kind, model::scope::ScopeType target = {}) { return {kind, target}; }

}  // namespace

ScopeTransition scope_transition(std::string_view key, std::span<const ScopeNode> scopes, ScopeId scope,
                                 const WalkContext& context) {
  using Kind = ScopeTransition::Kind;
  // A saved target is named freely: `event_target:x_region` is no region.
  if (!is_effect_context(scopes, scope) || key.starts_with("event_target:")) return {};
  if (key == "IF" || key == "ELSE" || key == "else" || key == "ELSE_IF" || key == "else_if" || key == "for" ||
      key == "while" || key == "random_list") {
    return of(Kind::ControlFlow);
  }
  const auto base = model::scope::base_scopes();
  if (key == "overlord") return of(Kind::ScopeChange, base.country);
  if (key == "every_country" || key == "random_country" || key == "every_known_country" ||
      key == "every_subject_country") {
    return of(Kind::Iterator, base.country);
  }
  if (key == "every_province" || key == "random_province" || key == "random_owned_province") {
    return of(Kind::Iterator, base.province);
  }
  // The key "100" gives ControlFlow and "101" a ScopeChange to base.province. A key without a
  // decimal value falls through to the tag and name tests.
  if (const auto number = reference::decimal_key_value(key)) {
    return *number <= 100 ? of(Kind::ControlFlow) : of(Kind::ScopeChange, base.province);
  }
  if (is_country_tag(key)) return of(Kind::ScopeChange, base.country);
  if (is_geographic_name(context, key) || is_geographic_group_name(key)) return of(Kind::Iterator, base.province);
  return {};
}

}  // namespace kelm::game::eu4::script::walker
