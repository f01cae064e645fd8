#pragma once
// The names whose values the game keeps with three decimals, by the kind of alias that writes or
// reads them: the schema diagnostics warn about digits past the third, and the merge cuts them.

#include <array>
#include <string_view>

namespace kelm::game::eu4::coercion {

inline constexpr std::array<std::string_view, 3> kThreeDecimalTriggers = {"army_tradition", "prestige", "mercantilism"};
inline constexpr std::array<std::string_view, 13> kThreeDecimalEffects = {
    "add_army_tradition", "add_navy_tradition",    "add_mercantilism", "add_legitimacy",
    "add_war_exhaustion", "add_inflation",         "add_corruption",   "change_innovativeness",
    "add_prestige",       "add_local_autonomy",    "add_prosperity",   "add_reform_desire",
    "add_years_of_income"};
inline constexpr std::array<std::string_view, 28> kThreeDecimalModifiers = {
    "army_tradition_decay",        "development_cost",
    "discipline",                  "drill_gain_modifier",
    "global_institution_spread",   "global_tax_modifier",
    "global_trade_goods_size_modifier", "global_unrest",
    "harsh_treatment_cost",        "land_forcelimit_modifier",
    "land_morale",                 "local_autonomy",
    "local_build_cost",            "local_defensiveness",
    "local_development_cost",      "local_manpower_modifier",
    "local_production_efficiency", "monthly_piety",
    "monthly_piety_accelerator",   "naval_forcelimit_modifier",
    "naval_morale",                "prestige",
    "prestige_decay",              "province_trade_power_modifier",
    "trade_value_modifier",        "yearly_army_professionalism",
    "yearly_corruption",           "yearly_patriarch_authority"};
// Aliases whose block holds the compared or stored number under the key "value".
// Triggers and effects whose block holds the compared or stored number under the key "value".
inline constexpr std::array<std::string_view, 2> kThreeDecimalValueTriggers = {"check_variable", "has_global_modifier_value"};
inline constexpr std::array<std::string_view, 2> kThreeDecimalValueEffects = {"set_variable", "change_variable"};

}  // namespace kelm::game::eu4::coercion
