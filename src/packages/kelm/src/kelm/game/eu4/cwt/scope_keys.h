#pragma once
// Fixed EU4 knowledge about keys: the scopes that iterators and scope changers enter, and the
// shapes of country tags, province ids and geographic group names.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelm::game::eu4::cwt {

// The two base scope types; the semantic model maps them onto its registry's ScopeType values.
enum class BaseScope : std::uint8_t { Country, Province };

std::optional<BaseScope> iterator_scope_type(std::string_view key);
std::optional<BaseScope> scope_changer_target_type(std::string_view key);
bool is_country_tag(std::string_view key);
// Decimal digits with an optional leading '+', within 32 bits and above 100: smaller numbers
// are far more often counts or amounts than provinces.
bool is_province_id_key(std::string_view key);
bool is_geographic_group_name(std::string_view name);

}  // namespace kelm::game::eu4::cwt
