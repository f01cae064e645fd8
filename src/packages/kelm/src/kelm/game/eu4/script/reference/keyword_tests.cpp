/*
 * Answers questions about script keys and the blocks they open: whether a key is reserved, an
 * alias, an event or a parameter, and which scope or block kind follows from it. Fixed names are
 * compared exactly, so case matters; other answers come from the built-in catalog, the registered
 * contracts, or the walker's schema and group names. Asking for an event's scope may first set up
 * the shared base scopes.
 */
#include "kelm/game/eu4/script/reference/keyword_tests.h"

#include <array>
#include <charconv>

#include "kelm/game/eu4/script/reference/registered_contracts.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::reference {

namespace {

// Keep the count in the type equal to the list: a larger one would leave empty entries at the end,
// and an empty key would match them.
constexpr std::array<std::string_view, 23> kArgumentBlockKeys = {
    "who",
    "define",
    "defines",
    "set_variable",
    "calc_true_if",
    "check_variable",
    "had_recent_war",
    "change_variable",
    "divide_variable",
    "multiply_variable",
    "subtract_variable",
    "is_variable_equal",
    "required_missions",
    "export_to_variable",
    "ME_has_mil_advisor",
    "ME_has_dip_advisor",
    "ME_has_adm_advisor",
    "ME_create_flagship",
    "complex_dynamic_effect",
    "create_general_with_pips",
    "NED_faction_is_superior_by",
    "country_event_with_option_insight",
    "ME_legitimacy_or_tribal_allegiance_trigger",
};

// Takes a plain char and ignores the locale, unlike std::isspace, which needs a cast for bytes
// above 0x7F.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Fills the shared base scopes from the built-in names only if they are not set yet, so an earlier
// setup is kept.
model::scope::BaseScopes ensured_base_scopes() {
  if (!model::scope::base_scopes_initialized()) {
    const auto& names = base::builtin::base_scopes();
    model::scope::init_base_scopes(names.country, names.province);
  }
  return model::scope::base_scopes();
}

}  // namespace

// The two lower-case names count as reserved whether or not the catalog's set holds them.
bool is_reserved_key(std::string_view key) {
  return base::builtin::contains_name(base::builtin::catalog().reserved_or_contextual_set, key) || key == "from" ||
         key == "condition";
}

bool is_alias_key(std::string_view key) {
  // All four names have four bytes, so the size test turns away most keys before any comparison.
  return key.size() == 4 && (key == "ROOT" || key == "FROM" || key == "THIS" || key == "PREV");
}

bool is_event_key(std::string_view key) { return key == "country_event" || key == "province_event"; }

bool is_argument_block_key(std::string_view key) {
  for (std::string_view k : kArgumentBlockKeys) {
    if (k == key) return true;
  }
  return false;
}

// Climbs from `scope` itself through its parents, so a block whose own key matches counts too. An
// id outside the list ends the climb with false.
bool in_argument_block(std::span<const ScopeNode> scopes, ScopeId scope) {
  // Parents always have smaller ids; the step bound keeps a malformed list from looping.
  std::optional<ScopeId> at = scope;
  for (std::size_t steps = 0; at && *at < scopes.size() && steps <= scopes.size(); ++steps) {
    const ScopeNode& node = scopes[*at];
    if (!node.key.empty() && is_argument_block_key(node.key)) return true;
    at = node.parent;
  }
  return false;
}

// " $amount$ " gives "amount", as a view into the caller's key.
std::optional<std::string_view> parameter_key_name(std::string_view key) {
  while (!key.empty() && is_space(key.front())) key.remove_prefix(1);
  while (!key.empty() && is_space(key.back())) key.remove_suffix(1);
  // Turns away "$$", which has no name, and a lone "$", which would pass as both first and last
  // byte.
  if (key.size() <= 2 || key.front() != '$' || key.back() != '$') return std::nullopt;
  const std::string_view name = key.substr(1, key.size() - 2);
  for (char c : name) {
    if (!is_word_byte(c)) return std::nullopt;
  }
  return name;
}

ScopeKind special_block_kind(std::string_view key) {
  if (key == "visible" || key == "possible" || key == "happened" || key == "exclude_from_progress" ||
      key == "provinces_to_highlight") {
    return ScopeKind::Trigger;
  }
  return ScopeKind::Block;
}

std::optional<ScopeType> event_root_scope(std::string_view key) {
  if (key == "country_event") return ensured_base_scopes().country;
  if (key == "province_event") return ensured_base_scopes().province;
  return std::nullopt;
}

// The country scope for both event keys, even for province_event, whose root is the province
// scope.
std::optional<ScopeType> event_from_scope(std::string_view key) {
  if (is_event_key(key)) return ensured_base_scopes().country;
  return std::nullopt;
}

bool is_geographic_scope_key(const walker::ProvinceGroupNames& names, std::string_view key,
                             std::span<const ScopeNode> scopes, ScopeId scope) {
  if (!names.contains(key) && !walker::is_geographic_group_name(key)) return false;
  // An id outside the list does not count as the file's root, so the key is still accepted.
  const bool file_root = scope < scopes.size() && scopes[scope].kind == ScopeKind::File;
  return !file_root;
}

walker::BlockKind schema_fallback_kind(walker::BlockKind kind, const walker::WalkContext& context,
                                       std::string_view key) {
  // A kind already found wins. After that a schema's answer is final, even an empty one; the known
  // kinds are asked only when the context has no schema.
  if (kind) return kind;
  const std::string_view file_kind = context.file_kind.as_str();
  if (context.schema != nullptr) return walker::root_field_block_kind(*context.schema, file_kind, key);
  return walker::known_block_kind(file_kind, key);
}

bool is_decision_container(std::string_view key) {
  return key == "country_decisions" || key == "province_decisions" || key == "religion_decisions" ||
         key == "government_decisions";
}

std::optional<std::uint32_t> decimal_key_value(std::string_view key) {
  std::string_view digits = key;
  // std::from_chars does not accept a plus sign, so one is removed first: "+12" gives 12, while
  // "++1" fails the digit test below.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone can still overflow: 4294967295 is the largest value returned, and 4294967296
  // gives none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Gathers each name the contract mentions, required or not, with duplicates merged. An effect
// without a contract gives an empty set, just like a contract that names nothing.
std::unordered_set<std::string> contract_parameter_names(std::string_view effect_name) {
  std::unordered_set<std::string> names;
  const auto contract = registered_param_contract(effect_name);
  if (!contract) return names;
  for (const auto& n : contract->required_all) names.insert(n);
  for (const auto& n : contract->optional) names.insert(n);
  for (const auto& group : contract->one_of_groups) {
    for (const auto& n : group) names.insert(n);
  }
  for (const auto& entry : contract->conditional_required) {
    // The name that triggers a condition is a parameter as well, not only those it calls for.
    names.insert(entry.when_present);
    for (const auto& n : entry.requires_any_of) names.insert(n);
  }
  return names;
}

}  // namespace kelm::game::eu4::script::reference
