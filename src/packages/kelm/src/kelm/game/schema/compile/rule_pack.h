/*
 * Holds a compiled rule set as nested records, from the whole pack down to single rule fields. A
 * pack is built from a schema graph or a loaded schema pack, turned into bytes by `encode` and
 * rebuilt by `decode`. Rules nest through two types: a field holds a value, and a block value
 * holds fields again. Where a record has a `kind`, the kind decides which of its other members the
 * binary form carries, so members of another kind must stay at their defaults to survive a round
 * trip. Enumerator numbers are written as variant indexes and belong to the format.
 */
#pragma once
// The compiled rule pack: every record a set of CWT rule files compiles into. Plain values,
// immutable once built; the binary form follows the declaration order of the fields.

#include "kelm/game/schema/error.h"
#include "kelm/game/schema/rule_path.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelm::game::schema::compile {

// `decode` compares this string for exact equality. A change to the fields, their order or the
// enum numbers needs a new string here, or bytes of the old layout could be read under the new
// one.
inline constexpr std::string_view kRulePackFormatVersion = "0.0.21";

// `read_origin` passes the number of enumerators, 2, to the reader, so a new one needs that count
// raised as well.
enum class RuleOrigin : std::uint8_t { Compiled = 0, Supplemental = 1 };
enum class RuleSeverity : std::uint8_t { Error = 0, Warning = 1, Info = 2 };

// The defaults, 0 and absent, set no bound at either end. A `max` of 0 is a real bound and differs
// from an absent one; the codec keeps the two apart.
struct RuleCardinality {
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;  // absent: unbounded ("inf")
  friend bool operator==(const RuleCardinality&, const RuleCardinality&) = default;
};

struct CompiledTypeKeyFilter {
  enum class Kind : std::uint8_t { Include = 0, Exclude = 1, Prefix = 2 };
  Kind kind = Kind::Include;
  std::vector<std::string> keys;  // Include, Exclude
  std::string prefix;             // Prefix
  // Compares all three members whatever the kind, so leftover `keys` in a Prefix filter make it
  // unequal to the same filter after a round trip.
  friend bool operator==(const CompiledTypeKeyFilter&, const CompiledTypeKeyFilter&) = default;
  bool matches(std::string_view key) const;
};

struct SubtypeGuard {
  bool negated = false;
  std::string name;
  friend bool operator==(const SubtypeGuard&, const SubtypeGuard&) = default;
};

// An absent optional and an empty string are different states here, and both survive encoding.
// `options` is a list of pairs, so it keeps its order and may repeat a key, while `replace_scope`
// has one value per key.
struct CompiledFieldAttributes {
  std::optional<std::string> push_scope;
  std::map<std::string, std::string> replace_scope;
  std::vector<std::string> scopes;
  std::optional<RuleCardinality> cardinality;
  std::optional<RuleSeverity> severity;
  std::optional<std::string> description;
  std::vector<std::pair<std::string, std::string>> options;
  friend bool operator==(const CompiledFieldAttributes&, const CompiledFieldAttributes&) = default;
};

// Value and field contain each other. A vector member may name the incomplete type as long as the
// type is complete before the vector is used.
struct CompiledRuleField;

struct CompiledRuleValue {
  enum class Kind : std::uint8_t { Scalar = 0, Block = 1, Typed = 2 };
  Kind kind = Kind::Scalar;
  std::string text;                       // Scalar, Typed
  std::vector<CompiledRuleField> fields;  // Block

  bool is_block() const { return kind == Kind::Block; }
  static bool states_same_rule(const CompiledRuleValue& a, const CompiledRuleValue& b);
  // Declared without a default body because comparing `fields` needs the complete
  // `CompiledRuleField`, which comes further down.
  friend bool operator==(const CompiledRuleValue&, const CompiledRuleValue&);
};

struct CompiledRuleField {
  std::string key;
  CompiledRuleValue value;
  CompiledFieldAttributes attributes;
  std::vector<SubtypeGuard> subtype_guards;
  // Origin sits on the field as well as on its root or alias, so one root can mix fields of both
  // origins.
  RuleOrigin origin = RuleOrigin::Compiled;

  static bool states_same_rule(const CompiledRuleField& a, const CompiledRuleField& b);
  friend bool operator==(const CompiledRuleField&, const CompiledRuleField&) = default;
};

struct CompiledSubtype {
  std::string name;
  CompiledFieldAttributes attributes;
  std::optional<CompiledTypeKeyFilter> type_key_filter;
  std::vector<CompiledRuleField> fields;
  friend bool operator==(const CompiledSubtype&, const CompiledSubtype&) = default;
};

struct CompiledRoot {
  std::string name;
  // Absent is distinct from a present `SchemaDirectory` that carries no directory text.
  std::optional<SchemaDirectory> path;
  std::optional<std::string> path_file;
  std::optional<std::string> name_field;
  std::vector<CompiledRuleField> localisation;
  std::optional<CompiledTypeKeyFilter> type_key_filter;
  std::optional<std::string> push_scope;
  bool type_per_file = false;
  bool name_from_file = false;
  std::vector<std::string> skip_root_key;
  std::vector<CompiledSubtype> subtypes;
  std::vector<CompiledRuleField> fields;
  RuleOrigin origin = RuleOrigin::Compiled;
  friend bool operator==(const CompiledRoot&, const CompiledRoot&) = default;
  bool accepts_instance_key(std::string_view key) const;
};

// `other` must stay empty for the named kinds: the graph's `AliasKey` compares it along with the
// kind, so stray text would split one category into two keys.
struct CompiledAliasCategory {
  enum class Kind : std::uint8_t { Trigger = 0, Effect = 1, Modifier = 2, Link = 3, Other = 4 };
  Kind kind = Kind::Other;
  std::string other;  // Other only

  static CompiledAliasCategory from_name(std::string_view text);
  std::string_view display() const;
  friend bool operator==(const CompiledAliasCategory&, const CompiledAliasCategory&) = default;
};

// Category and name need not be unique, as the graph keeps a list of overloads under one key.
struct CompiledAlias {
  CompiledAliasCategory category;
  std::string name;
  CompiledFieldAttributes attributes;
  CompiledRuleValue value;
  std::vector<CompiledRuleField> fields;
  RuleOrigin origin = RuleOrigin::Compiled;
  friend bool operator==(const CompiledAlias&, const CompiledAlias&) = default;
};

struct NamedValues {
  std::string name;
  std::vector<std::string> values;
  friend bool operator==(const NamedValues&, const NamedValues&) = default;
};

struct CompiledComplexEnum {
  std::string name;
  std::optional<SchemaDirectory> path;
  std::optional<std::string> path_file;
  bool start_from_root = false;
  std::vector<CompiledRuleField> structure;
  friend bool operator==(const CompiledComplexEnum&, const CompiledComplexEnum&) = default;
};

struct CompiledLink {
  std::string name;
  std::vector<std::string> input_scopes;
  std::optional<std::string> output_scope;
  friend bool operator==(const CompiledLink&, const CompiledLink&) = default;
};

struct CompiledScope {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> is_subscope_of;
  friend bool operator==(const CompiledScope&, const CompiledScope&) = default;
};

// `schema_graph.h` includes this header and stores these records by value, so including it here
// would form a cycle.
struct SchemaGraph;
struct SchemaPack;

struct CompiledRulePack {
  // `encode` writes this member as it stands, not the constant; `decode` fills it from the bytes
  // and then checks it.
  std::string format_version{kRulePackFormatVersion};
  std::optional<std::string> source_id;
  std::vector<CompiledRoot> roots;
  std::vector<CompiledAlias> aliases;
  std::vector<CompiledAlias> declared_modifiers;
  std::vector<NamedValues> enums;
  std::vector<NamedValues> value_sets;
  std::vector<CompiledComplexEnum> complex_enums;
  std::vector<CompiledLink> links;
  std::vector<std::string> scopes;
  std::vector<CompiledScope> scope_definitions;

  friend bool operator==(const CompiledRulePack&, const CompiledRulePack&) = default;

  static CompiledRulePack from_graph(const SchemaGraph& graph);
  static CompiledRulePack from_schema_pack(const SchemaPack& pack);
  static std::expected<CompiledRulePack, CwtLoadError> decode(std::span<const std::uint8_t> bytes);
  std::expected<std::vector<std::uint8_t>, CwtLoadError> encode() const;
};

}  // namespace kelm::game::schema::compile
