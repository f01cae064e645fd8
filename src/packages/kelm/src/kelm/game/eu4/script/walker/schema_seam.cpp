#include "kelm/game/eu4/script/walker/schema_seam.h"

#include <string>
#include <vector>

#include "kelm/game/eu4/cwt/block_kind.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/scope/base_scope.h"

namespace kelm::game::eu4::script::walker {

namespace {

using model::semantic::ScopeKind;

// The schema side numbers its kinds as the scope kinds do; 9 is its "undecided".
BlockKind from_schema(cwt::BlockKind kind) {
  switch (kind) {
    case cwt::BlockKind::Trigger: return ScopeKind::Trigger;
    case cwt::BlockKind::Effect: return ScopeKind::Effect;
    case cwt::BlockKind::Modifier: return ScopeKind::Block;
    case cwt::BlockKind::Undecided: break;
  }
  return std::nullopt;
}

std::optional<model::scope::ScopeType> from_schema(std::optional<cwt::BaseScope> scope) {
  if (!scope) return std::nullopt;
  const auto base = model::scope::base_scopes();
  return *scope == cwt::BaseScope::Country ? base.country : base.province;
}

}  // namespace

const SchemaQuery* embedded_schema_query() { return &cwt::cwt_query(); }

BlockKind chain_block_kind(const SchemaQuery& query, std::string_view file_kind, std::string_view path,
                           std::span<const std::string_view> chain) {
  if (chain.empty()) return std::nullopt;
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path) return std::nullopt;
  const std::vector<std::string> keys(chain.begin(), chain.end());
  return from_schema(cwt::chain_block_kind(query, file_kind, *game_path, keys));
}

bool is_rule_field_key(const SchemaQuery& query, std::string_view path, std::span<const std::string_view> chain) {
  const auto game_path = model::game_path::GamePath::parse(path);
  if (!game_path) return false;
  const std::vector<std::string> keys(chain.begin(), chain.end());
  return cwt::is_rule_field_key(query, *game_path, keys);
}

BlockKind root_field_block_kind(const SchemaQuery& query, std::string_view file_kind, std::string_view key) {
  return from_schema(cwt::root_field_block_kind(query, file_kind, key));
}

BlockKind known_block_kind(std::string_view file_kind, std::string_view key) {
  return from_schema(cwt::known_block_kind(file_kind, key));
}

std::optional<model::scope::ScopeType> iterator_scope_type(std::string_view key) {
  return from_schema(cwt::iterator_scope_type(key));
}

std::optional<model::scope::ScopeType> scope_changer_target_type(std::string_view key) {
  return from_schema(cwt::scope_changer_target_type(key));
}

bool is_country_tag(std::string_view text) { return cwt::is_country_tag(text); }

bool is_geographic_group_name(std::string_view key) { return cwt::is_geographic_group_name(key); }

}  // namespace kelm::game::eu4::script::walker
