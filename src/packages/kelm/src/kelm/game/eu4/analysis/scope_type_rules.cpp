/*
 * Two advisory rules that walk the index's key usages and infer the scope each relevant key stands
 * in. Both build a ScopeInference, skip keys outside their own list and files whose scope comes
 * from the caller, and then judge the inferred set: one reports an empty set, the other a set of
 * province alone. The key lists also answer is_scope_type_rule_key, so the rules and that test
 * cannot drift apart.
 */
#include "kelm/game/eu4/analysis/scope_type_rules.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/script/reference/scope_resolution.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::analysis {
namespace {

using model::scope::ScopeSet;
using model::semantic::SemanticIndex;
using script::reference::BodyScopeMap;

// These keys are resolved as aliases rather than by the scope they stand in. The rule filters on
// kUnknownScopeKeys first, so a key added here has no effect unless it is added there too.
constexpr std::array<std::string_view, 4> kAliasKeys = {"ROOT", "FROM", "THIS", "PREV"};
constexpr std::array<std::string_view, 8> kUnknownScopeKeys = {
    "ROOT", "FROM", "THIS", "PREV", "country_event", "every_owned_province", "owner", "capital_scope"};
// "country_event" is in the list above as well, so both rules examine it.
constexpr std::array<std::string_view, 5> kCountryCommandKeys = {"country_event", "set_country_flag",
                                                                 "has_country_flag", "add_prestige", "add_stability"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::ranges::find(keys, key) != keys.end();
}

// What both rules infer scopes from: which bodies open which scopes, and each body's set.
struct ScopeInference {
  // Held by reference: the index must outlive the inference.
  const SemanticIndex& index;
  BodyScopeMap bodies;
  // Entry i belongs to symbol_definitions[i], so the order and length must match that list.
  std::vector<ScopeSet> definition_sets;

  explicit ScopeInference(const SemanticIndex& idx)
      : index(idx), bodies(script::reference::build_body_scope_map(idx.symbol_definitions)) {
    definition_sets.reserve(idx.symbol_definitions.size());
    for (const auto& d : idx.symbol_definitions) definition_sets.push_back(d.inferred_scopes);
    // check_scope_type_mismatch reads base_scopes().province, so it has to construct its inference
    // before that.
    base::builtin::ensure_base_scopes();
  }

  ScopeSet at(model::semantic::ScopeId scope) const {
    return script::reference::effective_this_scopes(index.scopes, bodies, definition_sets, scope);
  }
  ScopeSet alias_at(model::semantic::ScopeId scope, std::string_view alias) const {
    return script::reference::resolve_alias_scopes(index.scopes, bodies, definition_sets, scope, alias);
  }
};

// Whether a scope change to a target the index cannot type (`event_target:x = { ... }`) stands
// between the usage and the scope whose type the inference would lend it: the usage is in that
// target's scope, not in the one around the change.
bool below_untyped_scope_change(const SemanticIndex& index, model::semantic::ScopeId scope) {
  bool untyped = false;
  // The first typed node or scope change decides. A typed node ends the walk with `untyped` still
  // false, since a true value would have ended it a step earlier; untyped nodes of other kinds are
  // passed over.
  script::reference::walk_scope_chain(index.scopes, scope, [&](auto, const model::semantic::ScopeNode& node) {
    if (node.this_scope.is_known()) return true;
    untyped = node.kind == model::semantic::ScopeKind::ScopeChange;
    return untyped;
  });
  return untyped;
}

FindingSite site_of(const model::semantic::KeyUsage& usage) {
  return {usage.mod_id, usage.path, usage.line, usage.column};
}

}  // namespace

bool is_scope_type_rule_key(std::string_view key) {
  return is_one_of(kUnknownScopeKeys, key) || is_one_of(kCountryCommandKeys, key);
}

RuleFindings check_unknown_scope_type(const SemanticIndex& index) {
  RuleFindings out;
  const ScopeInference inference(index);
  DynamicScopeTest dynamic_scope;
  for (const auto& usage : index.key_usages) {
    // The key test comes first, so paths are only looked up for keys this rule cares about.
    if (!is_one_of(kUnknownScopeKeys, usage.key) || dynamic_scope(usage.path)) continue;
    // For ROOT, FROM, THIS and PREV the question is what the alias stands for; for the other keys
    // it is the scope around the usage.
    const ScopeSet inferred =
        is_one_of(kAliasKeys, usage.key) ? inference.alias_at(usage.scope_id, usage.key) : inference.at(usage.scope_id);
    if (!inferred.empty()) continue;
    out.add(make_rule_finding("unknown-scope-type", fmt::format("unknown-scope path: key={} in Unknown scope", usage.key),
                              site_of(usage), fmt::format("scope_id={}", usage.scope_id), FindingChannel::Advisory,
                              Severity::Warning, 0.6F));
  }
  return out;
}

RuleFindings check_scope_type_mismatch(const SemanticIndex& index) {
  RuleFindings out;
  const ScopeInference inference(index);
  const ScopeSet province_only = ScopeSet::from(model::scope::base_scopes().province);
  DynamicScopeTest dynamic_scope;
  for (const auto& usage : index.key_usages) {
    if (!is_one_of(kCountryCommandKeys, usage.key) || dynamic_scope(usage.path)) continue;
    // Only a set of exactly province counts: one that also holds country may be valid and is left
    // alone. The chain is walked a second time only for usages that pass this comparison.
    if (inference.at(usage.scope_id) != province_only || below_untyped_scope_change(index, usage.scope_id)) continue;
    out.add(make_rule_finding("scope-type-mismatch",
                              fmt::format("potential weak type conflict: Province scope uses {}", usage.key),
                              site_of(usage), fmt::format("scope_id={}", usage.scope_id), FindingChannel::Advisory,
                              Severity::Warning, 0.55F));
  }
  return out;
}

}  // namespace kelm::game::eu4::analysis
