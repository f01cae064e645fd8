/*
 * Classifies script keys by text alone, without the rule pack or any game data. Iterators and
 * scope changers are looked up in two tables that are sorted at compile time and searched by one
 * shared binary search. Tags, province ids and geographic names are recognised by shape, so a
 * match does not show that such a country, province or group exists.
 */
#include "kelm/game/eu4/cwt/scope_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelm::game::eu4::cwt {
namespace {

using Entry = std::pair<std::string_view, BaseScope>;
// C and P abbreviate the two scopes in the tables below.
constexpr auto C = BaseScope::Country;
constexpr auto P = BaseScope::Province;

// Sorted by text so that lookups are a binary search without allocation.
template <std::size_t N>
constexpr std::array<Entry, N> sorted(std::array<Entry, N> a) {
  // Runs during constant evaluation, so a new entry can go anywhere in the tables below and still
  // be found by the binary search.
  std::sort(a.begin(), a.end(), [](const Entry& x, const Entry& y) { return x.first < y.first; });
  return a;
}

// The array size has to equal the number of entries. Too small a size does not compile, but too
// large a one leaves default entries with empty text and scope Country, which an empty key would
// then match.
constexpr auto kIterators = sorted(std::array<Entry, 110>{{
    {"all_ally", C}, {"all_countries_including_self", C}, {"all_country", C}, {"all_elector", C},
    {"all_federation_members", C}, {"all_known_country", C}, {"all_neighbor_country", C}, {"all_rival_country", C},
    {"all_subject_country", C}, {"all_trade_node_member_country", C}, {"all_war_enemy_countries", C},
    {"any_ally", C}, {"any_core_country", C}, {"any_country", C}, {"any_country_active_in_node", C},
    {"any_elector", C}, {"any_enemy_country", C}, {"any_great_power", C}, {"any_hired_mercenary_company", C},
    {"any_known_country", C}, {"any_neighbor_country", C}, {"any_other_great_power", C},
    {"any_privateering_country", C}, {"any_rival_country", C}, {"any_trade_node_member_country", C},
    {"any_war_enemy_country", C}, {"every_ally", C}, {"every_core_country", C}, {"every_country", C},
    {"every_country_including_inactive", C}, {"every_elector", C}, {"every_enemy_country", C},
    {"every_federation_member", C}, {"every_known_country", C}, {"every_neighbor_country", C},
    {"every_rival_country", C}, {"every_subject_country", C}, {"every_trade_node_member_country", C},
    {"every_war_enemy_country", C}, {"random_ally", C}, {"random_core_country", C}, {"random_country", C},
    {"random_elector", C}, {"random_enemy_country", C}, {"random_hired_mercenary_company", C},
    {"random_known_country", C}, {"random_neighbor_country", C}, {"random_privateering_country", C},
    {"random_rival_country", C}, {"random_subject_country", C}, {"random_war_enemy_country", C},
    {"all_core_province", P}, {"all_neighbor_province", P}, {"all_owned_province", P},
    {"all_owned_province_cumulative", P}, {"all_province", P}, {"all_province_in_state", P},
    {"all_state_province", P}, {"all_trade_node_member_province", P}, {"any_core_province", P},
    {"any_empty_neighbor_province", P}, {"any_friendly_coast_border_province", P}, {"any_heretic_province", P},
    {"any_owned_province", P}, {"any_province", P}, {"any_province_in_state", P},
    {"any_trade_node_member_province", P}, {"any_tribal_land", P}, {"every_claimed_province", P},
    {"every_core_province", P}, {"every_empty_neighbor_province", P}, {"every_heretic_province", P},
    {"every_neighbor_province", P}, {"every_neighbor_sea_zone", P}, {"every_owned_province", P},
    {"every_province", P}, {"every_province_in_state", P}, {"every_trade_node_member_province", P},
    {"every_tribal_land_province", P}, {"random_area_province", P}, {"random_core_province", P},
    {"random_empty_neighbor_province", P}, {"random_heretic_province", P}, {"random_neighbor_province", P},
    {"random_owned_province", P}, {"random_province", P}, {"random_province_in_state", P},
    {"random_trade_node_member_province", P},
    {"all_core_country", C}, {"all_enemy_country", C}, {"all_local_enemy", C}, {"all_privateering_country", C},
    {"any_coalition_member", C}, {"any_federation_members", C}, {"any_local_enemy", C},
    {"every_coalition_member", C}, {"every_local_enemy", C}, {"every_privateering_country", C},
    {"random_coalition_member", C}, {"random_local_enemy", C}, {"random_trade_node_member_country", C},
    {"all_capital_provinces", P}, {"all_claimed_provinces", P}, {"all_empty_neighbor_province", P},
    {"all_heretic_province", P}, {"any_capital_province", P}, {"any_claimed_province", P},
    {"every_capital_province", P}, {"random_capital_province", P}, {"random_claimed_province", P},
}});

// Kept apart from the iterators so that a caller can tell the two kinds of key apart; the same
// rule on the array size holds here.
constexpr auto kScopeChangers = sorted(std::array<Entry, 19>{{
    {"owner", C}, {"emperor", C}, {"controller", C}, {"unit_owner", C}, {"same_overlord", C},
    {"other_overlord", C}, {"attacker_leader", C}, {"defender_leader", C}, {"colonial_parent", C},
    {"strongest_trade_power", C}, {"sea_zone", P}, {"capital_scope", P}, {"area_for_scope_province", P},
    {"region_for_scope_province", P}, {"feudalism_origin", P}, {"renaissance_origin", P},
    {"new_world_i_origin", P}, {"printing_press_origin", P}, {"global_trade_origin", P},
}});

template <std::size_t N>
std::optional<BaseScope> find(const std::array<Entry, N>& table, std::string_view key) {
  // lower_bound gives the first entry not less than the key, which need not be equal to it. For
  // any_b it stops at any_capital_province, and the comparison below turns that into no result.
  const auto it = std::lower_bound(table.begin(), table.end(), key,
                                   [](const Entry& e, std::string_view k) { return e.first < k; });
  if (it == table.end() || it->first != key) return std::nullopt;
  return it->second;
}

// Plain ASCII ranges keep the result independent of the locale.
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Matching is exact and case-sensitive. An empty result only means that the table does not list
// the key.
std::optional<BaseScope> iterator_scope_type(std::string_view key) { return find(kIterators, key); }
std::optional<BaseScope> scope_changer_target_type(std::string_view key) { return find(kScopeChangers, key); }

// Accepts a capital followed by two capitals or digits: SWE and C01 pass, Swe and 1AB do not.
// Upper-case words of three letters such as NOT pass too, so a caller has to tell operators apart
// itself.
bool is_country_tag(std::string_view key) {
  return key.size() == 3 && upper(key[0]) && (upper(key[1]) || digit(key[1])) && (upper(key[2]) || digit(key[2]));
}

bool is_province_id_key(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  // Rejects a lone plus sign as well as an empty key.
  if (key.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : key) {
    if (!digit(c)) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the key is.
    if (value > UINT32_MAX) return false;
  }
  // 100 is refused and 101 accepted; leading zeros do not matter, so 0101 counts as 101.
  return value > 100;
}

// The _superregion test is needed beside _region, because a name ending in _superregion has an r,
// not an underscore, before its final region.
bool is_geographic_group_name(std::string_view name) {
  return name.ends_with("_area") || name.ends_with("_region") || name.ends_with("_superregion") ||
         name.ends_with("_provincegroup") || name.starts_with("trade_company_");
}

}  // namespace kelm::game::eu4::cwt
