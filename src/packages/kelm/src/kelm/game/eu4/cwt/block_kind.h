#pragma once
// The kind of block a key opens in an EU4 script file (conditions, commands, modifiers), from
// fixed tables first and then from the rule pack.

#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::cwt {

// Values of the semantic model's container kinds, with the same numbers.
enum class BlockKind : std::uint8_t { Trigger = 4, Effect = 5, Modifier = 8, Undecided = 9 };

using schema::query::CwtQuery;
using schema::query::CompiledRuleField;
using schema::query::RuleContext;

// `folder` is the content folder of the file: the directory below "common" for files there,
// the top directory otherwise.
BlockKind known_block_kind(std::string_view folder, std::string_view key);
BlockKind chain_block_kind(const CwtQuery& query, std::string_view folder, model::game_path::GamePath path,
                           std::span<const std::string> keys);
BlockKind root_field_block_kind(const CwtQuery& query, std::string_view folder, std::string_view key);

// True when the chain, as it stands or without its first key, binds to a field that a rule lists
// by name or by the type of its key. A key that only a statement alias admits (an effect, a
// trigger) or that no rule knows (a call of a scripted effect) binds to no field.
bool is_rule_field_key(const CwtQuery& query, model::game_path::GamePath path, std::span<const std::string> keys);

BlockKind alias_key_block_kind(const CwtQuery& query, std::string_view text);
BlockKind fields_block_kind(const CwtQuery& query, std::span<const CompiledRuleField> fields);
BlockKind value_block_kind(const CwtQuery& query, const CompiledRuleField& field);
void collect_matching_fields(const CwtQuery& query, const RuleContext& context, std::span<const CompiledRuleField> fields,
                             std::string_view key, std::vector<const CompiledRuleField*>& out);

}  // namespace kelm::game::eu4::cwt
