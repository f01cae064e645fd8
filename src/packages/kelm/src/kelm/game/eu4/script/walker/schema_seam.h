#pragma once
// The questions the block rules and reference resolution put to the schema side: block kinds of
// key chains and fields, the scope an iterator or scope changer enters, and the country-tag and
// geographic-name tests. One narrow seam between the walker and the rule-pack queries: it
// translates the walker's terms (file kinds, scope kinds, registry scope types) into the
// schema side's and back.

#include <optional>
#include <span>
#include <string_view>

#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/scope/scope_type.h"
#include "kelm/model/semantic/semantic_index.h"

namespace kelm::game::eu4::script::walker {

// A block kind as the schema side gives it; none is the "no kind" answer.
using BlockKind = std::optional<model::semantic::ScopeKind>;

// The query over the rule pack that walker jobs receive.
using SchemaQuery = schema::query::CwtQuery;

// The process-wide query over the embedded rule pack (or its override directory), built on
// first use and read-only afterwards.
const SchemaQuery* embedded_schema_query();

// Kind of the innermost key of `chain` (outermost first) in a file of `file_kind` at `path`:
// Trigger, Effect or Block, or none (also for an empty chain or a path that is not a game path).
BlockKind chain_block_kind(const SchemaQuery& query, std::string_view file_kind, std::string_view path,
                           std::span<const std::string_view> chain);

// True when `chain` (outermost first) binds, as it stands or without its first key, to a field
// that a rule lists: the innermost key is then data of its block, not a statement (false for a
// path that is not a game path).
bool is_rule_field_key(const SchemaQuery& query, std::string_view path, std::span<const std::string_view> chain);

// Kind of `key` as a top-level field of `file_kind`, or none.
BlockKind root_field_block_kind(const SchemaQuery& query, std::string_view file_kind, std::string_view key);

// Kind of `key` from the fixed table of known field keys of `file_kind`, or none.
BlockKind known_block_kind(std::string_view file_kind, std::string_view key);

// The scope type an iterator keyword enters; none for keys the table does not know.
std::optional<model::scope::ScopeType> iterator_scope_type(std::string_view key);

// The scope type a scope-changer keyword reaches; none for keys the table does not know.
std::optional<model::scope::ScopeType> scope_changer_target_type(std::string_view key);

// Three bytes: an ASCII capital, then two ASCII capitals or digits.
bool is_country_tag(std::string_view text);

// Ends with "_area", "_region", "_superregion" or "_provincegroup", or starts with
// "trade_company_" (with the minimum lengths of the schema side's test).
bool is_geographic_group_name(std::string_view key);

}  // namespace kelm::game::eu4::script::walker
