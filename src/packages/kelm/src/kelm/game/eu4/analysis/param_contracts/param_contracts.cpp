/*
 * Holds a fixed table of parameter contracts for scripted effects and checks the parameters of a
 * call against one of them. The table is built on first use and shared from then on by the lookup
 * and the fingerprint. A caller looks up the contract by effect name and passes it, with the names
 * the call gives, to the check, which returns messages instead of failing. The fingerprint
 * condenses the table into a short string that can be compared to tell whether the contracts
 * differ.
 */
#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "kelm/platform/hash/sha256.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::analysis::param_contracts {

namespace {

using Names = std::vector<std::string>;

// Contracts made here carry no conditional requirements; the last field is left empty.
ParamContract contract(Names required_all, Names optional, std::vector<Names> one_of_groups) {
  return ParamContract{std::move(required_all), std::move(optional), std::move(one_of_groups), {}};
}

// Each entry lists the required names, then the optional ones, then groups of which at least one
// name must be given. The order of entries doesn't matter, as the map sorts them by name.
ParamContractRegistry build_registry() {
  // clang-format off
  std::pair<std::string, ParamContract> entries[] = {
    {"EE_change_variable", contract({"which"}, {}, {{"add", "subtract", "divide", "multiply"}})},
    {"HAB_change_habsburg_glory", contract({}, {}, {{"amount", "remove"}})},
    {"ME_add_power_projection", contract({}, {}, {{"amount", "value"}})},
    {"ME_add_years_of_trade_income", contract({}, {}, {{"years", "value", "amount"}})},
    {"ME_automatic_colonization_effect_module", contract({"target_region_effect"}, {}, {{"region", "superregion"}})},
    {"ME_distribute_development", contract({"type", "amount"}, {"limit", "tooltip"}, {})},
    {"ME_give_claims", contract({}, {}, {{"area", "region", "province", "id"}})},
    {"ME_overlord_effect", contract({"effect"}, {}, {})},
    {"ME_override_country_name", contract({}, {}, {{"country_name", "name", "country", "value", "string"}})},
    {"ME_tim_add_spoils_of_war", contract({}, {}, {{"add", "remove"}})},
    {"add_age_modifier", contract({"age", "name", "duration"}, {"else"}, {})},
    {"add_army_tradition_or_mil_power", contract({}, {}, {{"amount", "value"}})},
    {"add_estate_loyalty", contract({"estate"}, {"short", "amount"}, {})},
    {"add_legitimacy_or_reform_progress", contract({}, {}, {{"amount", "value"}})},
    {"add_prestige_or_monarch_power", contract({}, {}, {{"amount", "value"}})},
    {"build_as_many_as_possible", contract({"pick_best_function", "new_building", "cost", "speed"}, {"all_prior_trig"}, {{"upgrade_target", "construct_new"}})},
    {"change_asha_vahishta", contract({"value"}, {"custom_tooltip"}, {})},
    {"complex_dynamic_effect", complex_dynamic_effect_contract(false)},
    {"complex_dynamic_effect_without_alternative", complex_dynamic_effect_contract(true)},
    {"country_event_with_effect_insight", contract({"id", "effect"}, {"days", "random", "tooltip"}, {})},
    {"country_event_with_insight", contract({"id", "insight_tooltip"}, {"days", "random", "tooltip", "effect_tooltip"}, {})},
    {"country_event_with_option_insight", contract({"id"}, {"days", "random", "tooltip", "option_1", "option_2", "option_3", "option_4", "option_5"}, {})},
    {"create_general_scaling_with_tradition_and_pips", contract({}, {"add_fire", "add_shock", "add_manuever", "add_siege"}, {})},
    {"create_general_with_pips", contract({"tradition"}, {"add_fire", "add_shock", "add_manuever", "add_siege", "name", "culture"}, {})},
    {"create_or_add_center_of_trade_level", contract({"level"}, {}, {})},
    {"define_and_hire_grand_vizier", contract({"type"}, {"skill", "culture", "religion", "female", "age", "max_age", "min_age", "location"}, {})},
    {"estate_influence", contract({"estate", "influence"}, {}, {})},
    {"estate_loyalty", contract({"estate", "loyalty"}, {}, {})},
    {"for", contract({"amount", "effect"}, {}, {})},
    {"give_claims", contract({}, {}, {{"area", "region", "province", "id"}})},
    {"persia_indian_hegemony_decision_coup_effect", contract({"province", "tag_1"}, {"tag_2", "tag_3", "tag_4", "tag_5"}, {})},
    {"persia_indian_hegemony_decision_march_effect", contract({"province", "tag_1", "trade_company_region"}, {"tag_2", "tag_3", "tag_4", "tag_5"}, {})},
    {"pick_best_provinces", contract({"scale", "event_target_name", "global_trigger"}, {"scope", "1", "2", "3", "4", "5", "10"}, {})},
    {"pick_best_tags", contract({"scale", "event_target_name", "global_trigger"}, {"scope", "1", "2", "3", "4", "5", "10"}, {})},
    {"se_md_add_or_upgrade_bonus", contract({"abilityName", "bonusName", "flagName"}, {"showTooltip"}, {})},
    {"se_md_refund_splendor", contract({"flagName", "flagCategory"}, {}, {})},
    {"se_md_refund_splendor_bonus_complete", contract({"flagName", "bonusName"}, {}, {})},
    {"se_md_refund_splendor_bonus_progress", contract({"flagName", "bonusName"}, {}, {})},
    {"take_estate_land_share_massive", contract({"estate"}, {"amount"}, {})},
    {"unlock_estate_privilege", contract({"estate_privilege"}, {"modifier_tooltip", "effect_tooltip"}, {})},
  };
  // clang-format on
  ParamContractRegistry registry;
  // The local array is not const so that names and contracts can be moved out of it. With
  // insert_or_assign, a name listed twice would keep its later contract without any notice.
  for (auto& [name, c] : entries) registry.insert_or_assign(std::move(name), std::move(c));
  return registry;
}

bool is_given(const std::unordered_set<std::string>& given, const std::string& name) { return given.contains(name); }

// An empty list gives false, so a group without names could never be satisfied.
bool any_given(const std::unordered_set<std::string>& given, const Names& names) {
  for (const auto& name : names) {
    if (is_given(given, name)) return true;
  }
  return false;
}

}  // namespace

// Only the first step's tooltip, limit and effect are required. The optional names come to 9
// ordinals times 3 suffixes plus the 3 "eigth_" forms, 30 in all, or 31 with "combined_effect".
ParamContract complex_dynamic_effect_contract(bool allow_combined_effect) {
  // "nineth" and the "eigth_" prefix are spelled as the game's scripts spell them.
  static constexpr std::array<std::string_view, 9> kOrdinals = {"second", "third",  "fourth", "fifth", "sixth",
                                                                "seventh", "eighth", "nineth", "tenth"};
  static constexpr std::array<std::string_view, 3> kSuffixes = {"custom_tooltip", "limit", "effect"};
  ParamContract c;
  c.required_all = {"first_custom_tooltip", "first_limit", "first_effect"};
  // Names are grouped by step: "second_custom_tooltip", "second_limit", "second_effect", then the
  // same three for "third".
  for (const auto ordinal : kOrdinals) {
    for (const auto suffix : kSuffixes) c.optional.push_back(fmt::format("{}_{}", ordinal, suffix));
  }
  // These stand beside the "eighth_" names from the loop above, so both spellings are listed.
  for (const auto suffix : kSuffixes) c.optional.push_back(fmt::format("eigth_{}", suffix));
  if (allow_combined_effect) c.optional.push_back("combined_effect");
  return c;
}

// A function-local static is initialised once even when several threads call at the same time, and
// the reference stays valid until the program's static objects are destroyed.
const ParamContractRegistry& registered_param_contracts() {
  static const ParamContractRegistry registry = build_registry();
  return registry;
}

std::optional<ParamContract> lookup_param_contract(std::string_view effect_name) {
  const auto& registry = registered_param_contracts();
  // The map's transparent comparator lets a string_view be looked up without first building a
  // std::string.
  const auto it = registry.find(effect_name);
  if (it == registry.end()) return std::nullopt;
  return it->second;
}

// The optional list is not read, so a given name that the contract doesn't know produces no
// message. The effect name serves only for the message text; the caller must pair it with the
// right contract.
std::vector<std::string> unbound_parameters(const ParamContract& contract, std::string_view effect_name,
                                            const std::unordered_set<std::string>& given) {
  std::vector<std::string> messages;
  // Each missing name gets its own message: `estate_loyalty` called with only "estate" yields
  // "unbound parameter: estate_loyalty missing loyalty".
  for (const auto& name : contract.required_all) {
    if (!is_given(given, name)) messages.push_back(fmt::format("unbound parameter: {} missing {}", effect_name, name));
  }
  // A group yields one message however many names it has. `EE_change_variable` given only "which"
  // is told it requires at least one of add|subtract|divide|multiply. Giving two names of a group
  // is accepted too.
  for (const auto& group : contract.one_of_groups) {
    if (!any_given(given, group)) {
      messages.push_back(
          fmt::format("unbound parameter: {} requires at least one of: {}", effect_name, fmt::join(group, "|")));
    }
  }
  // A conditional requirement applies only when its trigger parameter is given; otherwise it is
  // passed over, whatever else is missing.
  for (const auto& requirement : contract.conditional_required) {
    if (is_given(given, requirement.when_present) && !any_given(given, requirement.requires_any_of)) {
      messages.push_back(fmt::format("unbound parameter: {} requires at least one of these when {} is provided: {}",
                                     effect_name, requirement.when_present,
                                     fmt::join(requirement.requires_any_of, "|")));
    }
  }
  return messages;
}

const std::string& param_contract_registry_fingerprint() {
  static const std::string fingerprint = [] {
    std::string text;
    try {
      // The ordered JSON type keeps insertion order, so the text follows the map's order and is
      // the same on every run. Starting from an explicit object makes an empty registry "{}"
      // rather than "null".
      nlohmann::ordered_json all = nlohmann::ordered_json::object();
      for (const auto& [name, c] : registered_param_contracts()) all[name] = c;  // byte-wise name order
      text = all.dump();
    } catch (const nlohmann::json::exception&) {
      // The library throws when, for example, a string is not valid UTF-8. The registry is built
      // from constants, so that is treated as a broken assumption of the program and not as an
      // error for the caller.
      util::assertion_failed("serialize registered param contract registry", "ordered_json::dump", __FILE__, __LINE__);
    }
    // The full digest has 64 hex digits; keeping 16 leaves 64 bits, enough to tell versions of the
    // table apart in practice.
    return platform::hash::sha256_hex(text).substr(0, 16);
  }();
  return fingerprint;
}

}  // namespace kelm::game::eu4::analysis::param_contracts
