/*
 * Answers a walk's questions about block kinds, scopes and names. The schema lookups ignore their
 * arguments and give nullopt, while the two name tests at the end decide from spelling alone. The
 * only shared state is one query object.
 */
#include "game/eu4/script/walker/schema_seam.h"

namespace kelm::game::eu4::script::walker {

const SchemaQuery* embedded_schema_query() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid
  // between calls.
  static const SchemaQuery query;
  return &query;
}

// Not wired yet: see the header. Every answer is "none" until the rule-pack query lands.
BlockKind chain_block_kind(const SchemaQuery& /*query*/, std::string_view /*file_kind*/,
                           std::string_view /*path*/, std::span<const std::string_view> /*chain*/) {
  return std::nullopt;
}

BlockKind root_field_block_kind(const SchemaQuery& /*query*/, std::string_view /*file_kind*/,
                                std::string_view /*key*/) {
  return std::nullopt;
}

BlockKind known_block_kind(std::string_view /*file_kind*/, std::string_view /*key*/) { return std::nullopt; }

std::optional<model::scope::ScopeType> iterator_scope_type(std::string_view /*key*/) { return std::nullopt; }

std::optional<model::scope::ScopeType> scope_changer_target_type(std::string_view /*key*/) { return std::nullopt; }

namespace {
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The size test runs first and keeps the indexing in range. FRA and C01 pass; 1AB fails because
// the first character must be a letter.
bool is_country_tag(std::string_view text) {
  return text.size() == 3 && is_upper(text[0]) && (is_upper(text[1]) || is_digit(text[1])) &&
         (is_upper(text[2]) || is_digit(text[2]));
}

// A name ending in _superregion does not end in _region, hence its own test.
bool is_geographic_group_name(std::string_view key) {
  return key.ends_with("_area") || key.ends_with("_region") || key.ends_with("_superregion") ||
         key.ends_with("_provincegroup") || (key.size() >= 14 && key.starts_with("trade_company_"));
}

}  // namespace kelm::game::eu4::script::walker
