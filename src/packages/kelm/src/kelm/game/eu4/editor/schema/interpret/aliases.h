#pragma once
// Rule fields that stand for aliases (alias_name[category]), the conditions that gate a
// candidate field, and alias names that are patterns rather than plain names.

#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/schema/query/cwt_query.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kelm::game::eu4::editor::schema::interpret {

using game::schema::query::CompiledAlias;
using game::schema::query::CompiledAliasCategory;
using game::schema::query::CompiledRuleField;
using game::schema::query::CwtQuery;

using SubtypeNames = std::set<std::string, std::less<>>;

// The subtype gates of a field hold for the active subtypes. Without any active subtype only
// negated gates hold.
bool candidate_conditions_met(const SubtypeNames& active, const CompiledRuleField& field);

struct AliasNameField {
  const CompiledRuleField* field = nullptr;
  CompiledAliasCategory category;
};

// The field's key is "alias_name[category]".
std::optional<AliasNameField> alias_name_category(const CompiledRuleField& field);

// An alias name read as a pattern, once: the walk tests every key of a block against every
// pattern alias of the block's category. The references view the alias's name.
struct AliasPattern {
  enum class Kind : std::uint8_t { Plain, DollarParameter, Type, Rule };
  Kind kind = Kind::Plain;
  TypeReference type;
  RuleReference rule;
};

AliasPattern alias_pattern(const CompiledAlias& alias);

// The key matches an alias whose name is a pattern: "$param$" keys, <type> names and rule
// references. A plain alias name never matches here.
bool pattern_name_matches(const CwtQuery& query, std::string_view key, const TypeInstanceIndex* index,
                          const AliasPattern& pattern);

}  // namespace kelm::game::eu4::editor::schema::interpret
