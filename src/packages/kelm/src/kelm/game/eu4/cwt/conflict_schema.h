#pragma once
// What the rule pack says about a structural merge conflict: the facts that describe it, and
// whether the schema classifies it.

#include "kelm/game/schema/query/cwt_query.h"
#include "kelm/model/game_path/game_path.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::cwt {

enum class RuleValueShape : std::uint8_t { BlockValue = 0, LeafValue = 1, Undetermined = 2 };

struct ConflictSchemaHint {
  std::string label;  // "{folder}:<{root}>"
  std::optional<std::string> name_field;
  RuleValueShape value_shape = RuleValueShape::Undetermined;
  friend bool operator==(const ConflictSchemaHint&, const ConflictSchemaHint&) = default;
};

// The schema's classification of a structural merge conflict, kept on the conflict record.
enum class SchemaConflictKind : std::uint8_t { DeepMergeable = 0, SchemaCardinalityViolation = 1 };
std::string_view schema_conflict_kind_name(SchemaConflictKind kind);

// Rule fields reached by exact keys under a root type (its fields and those of its subtypes).
std::vector<const schema::query::CompiledRuleField*> fields_at_chain(const schema::query::CompiledRoot& root,
                                                                     std::span<const std::string> keys);

std::optional<ConflictSchemaHint> conflict_schema_hint(const schema::query::CwtQuery& query,
                                                       model::game_path::GamePath path, std::span<const std::string> keys);
std::optional<SchemaConflictKind> schema_conflict_verdict(const schema::query::CwtQuery& query,
                                                          model::game_path::GamePath path,
                                                          std::span<const std::string> keys, std::string_view message);

// The same on the process-wide rule pack.
std::optional<ConflictSchemaHint> conflict_schema_hint(model::game_path::GamePath path, std::span<const std::string> keys);
std::optional<SchemaConflictKind> schema_conflict_verdict(model::game_path::GamePath path,
                                                          std::span<const std::string> keys, std::string_view message);

}  // namespace kelm::game::eu4::cwt
