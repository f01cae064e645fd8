#pragma once
// The keyword tests that decide whether a key can be a call and what kind of block it opens:
// reserved keys, argument blocks, parameter keys, special blocks, event keys, geographic keys
// and the fixed-table fallback for block kinds.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/script/walker/walk_context.h"
#include "kelm/model/scope/scope_type.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::reference {

using model::scope::ScopeType;
using model::semantic::ScopeId;
using model::semantic::ScopeKind;
using model::semantic::ScopeNode;

// The catalogue's name-set builder: names stored ASCII-lowercased, room reserved first.
using base::builtin::name_set;

// An ASCII letter, digit or underscore: a byte of a plain script word.
constexpr bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A reserved or contextual keyword of the built-in catalogue (as written, else its ASCII
// lowercase form), or exactly "from" or "condition".
bool is_reserved_key(std::string_view key);

// Exactly "ROOT", "FROM", "THIS" or "PREV".
bool is_alias_key(std::string_view key);

// Exactly "country_event" or "province_event".
bool is_event_key(std::string_view key);

// One of the keys whose blocks hold arguments or data, never calls.
bool is_argument_block_key(std::string_view key);

// Whether the key of `scope` or of one of its ancestors is an argument-block key.
bool in_argument_block(std::span<const ScopeNode> scopes, ScopeId scope);

// The name between the dollars of a parameter key: trimmed of white space, longer than 2 bytes,
// "$" at both ends and only ASCII letters, digits and "_" between.
std::optional<std::string_view> parameter_key_name(std::string_view key);

// Trigger for "visible", "possible", "happened", "exclude_from_progress" and
// "provinces_to_highlight"; Block for every other key.
ScopeKind special_block_kind(std::string_view key);

// country for "country_event", province for "province_event"; none otherwise.
std::optional<ScopeType> event_root_scope(std::string_view key);
// country for both event keys; none otherwise.
std::optional<ScopeType> event_from_scope(std::string_view key);

// The key is a province group name of the run or a geographic group name, and `scope` is not a
// file root (or not in the list).
bool is_geographic_scope_key(const walker::ProvinceGroupNames& names, std::string_view key,
                             std::span<const ScopeNode> scopes, ScopeId scope);

// `kind` when given; otherwise the fixed tables: with a schema query the kind of `key` as a
// top-level field of the file kind, without one the known kind of `key` for the file kind.
walker::BlockKind schema_fallback_kind(walker::BlockKind kind, const walker::WalkContext& context,
                                       std::string_view key);

// "country_decisions", "province_decisions", "religion_decisions", "government_decisions".
bool is_decision_container(std::string_view key);

// A decimal number key: an optional leading "+", then only digits, value fitting 32 unsigned
// bits. A lone sign is not a number.
std::optional<std::uint32_t> decimal_key_value(std::string_view key);

// Every parameter name the registered contract of `effect_name` mentions; empty without one.
std::unordered_set<std::string> contract_parameter_names(std::string_view effect_name);

}  // namespace kelm::game::eu4::script::reference
