#pragma once
// The read-only query object over a compiled rule pack: name indexes, the root types of a game
// path, the scope relation, alias overloads, the predicates over rule texts, and rule binding.
// Built once per loaded pack and shared by every thread without locks.

#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/model/game_path/game_path.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kelm::game::schema::query {

using compile::CompiledAlias;
using compile::CompiledAliasCategory;
using compile::CompiledComplexEnum;
using compile::CompiledLink;
using compile::CompiledRoot;
using compile::CompiledRuleField;
using compile::CompiledRulePack;
using compile::CompiledRuleValue;
using compile::CompiledSubtype;
using compile::CompiledTypeKeyFilter;

template <typename T>
struct NumericRange {
  T min{};
  std::optional<T> max;
  friend bool operator==(const NumericRange&, const NumericRange&) = default;
};

struct NumericSpec {
  enum class Kind : std::uint8_t { Int, Float, Bool };
  Kind kind = Kind::Bool;
  std::optional<NumericRange<std::int64_t>> int_range;
  std::optional<NumericRange<double>> float_range;
  friend bool operator==(const NumericSpec&, const NumericSpec&) = default;
};

std::optional<NumericSpec> numeric_spec(const CompiledRuleValue& value);
std::string numeric_spec_label(const NumericSpec& spec);
bool is_type_reference(std::string_view text);
bool type_key_filter_accepts(const CompiledSubtype& subtype, std::string_view key);

// Root types that govern a game path: the deepest path matches, ties in name order.
std::vector<std::size_t> roots_for_path(const CompiledRulePack& pack, model::game_path::GamePath game_path);

struct RuleBinding {
  enum class Kind : std::uint8_t { Bound, Ambiguous, Unmatched };
  Kind kind = Kind::Unmatched;
  std::string root_name;  // Bound
  std::string label;      // Bound
  std::string code;       // Ambiguous
  std::string message;    // Unmatched

  static RuleBinding bound(std::string root, std::string label) { return {Kind::Bound, std::move(root), std::move(label), {}, {}}; }
  static RuleBinding ambiguous(std::string code) { return {Kind::Ambiguous, {}, {}, std::move(code), {}}; }
  static RuleBinding unmatched(std::string message) { return {Kind::Unmatched, {}, {}, {}, std::move(message)}; }
  bool is_bound() const { return kind == Kind::Bound; }
  friend bool operator==(const RuleBinding&, const RuleBinding&) = default;
};

// The field lists of a context, at most two, held in place.
struct FieldLists {
  std::array<std::span<const CompiledRuleField>, 2> lists{};
  std::size_t count = 0;

  const std::span<const CompiledRuleField>* begin() const { return lists.data(); }
  const std::span<const CompiledRuleField>* end() const { return lists.data() + count; }
};

struct RuleContext {
  enum class Kind : std::uint8_t { Root, Subtype, Field, AliasFields, NoContext };
  Kind kind = Kind::NoContext;
  const CompiledRoot* root = nullptr;            // Root, Subtype
  const CompiledSubtype* subtype = nullptr;      // Subtype
  const CompiledRuleField* field = nullptr;      // Field
  std::span<const CompiledRuleField> fields;     // AliasFields

  static RuleContext of_root(const CompiledRoot& r) { return {Kind::Root, &r, nullptr, nullptr, {}}; }
  static RuleContext of_subtype(const CompiledRoot& r, const CompiledSubtype& s) { return {Kind::Subtype, &r, &s, nullptr, {}}; }
  static RuleContext of_field(const CompiledRuleField& f) { return {Kind::Field, nullptr, nullptr, &f, {}}; }
  static RuleContext of_fields(std::span<const CompiledRuleField> f) { return {Kind::AliasFields, nullptr, nullptr, nullptr, f}; }
  static RuleContext none() { return {}; }

  // The field lists searched in this context, in order.
  FieldLists field_lists() const;
};

struct FieldMatch {
  const CompiledRuleField* field = nullptr;
  const CompiledAlias* alias = nullptr;  // set for an alias match (field is then the alias_name field)
  bool is_alias() const { return alias != nullptr; }
};

struct FieldMatchOutcome {
  enum class Kind : std::uint8_t { Field, Alias, Ambiguous, NoMatch };
  Kind kind = Kind::NoMatch;
  const CompiledRuleField* field = nullptr;
  const CompiledAlias* alias = nullptr;
  std::string_view code;
};

using FieldPredicate = std::function<bool(const CompiledRuleField&)>;

class CwtQuery {
 public:
  static CwtQuery from_arc(std::shared_ptr<const CompiledRulePack> pack);

  const CompiledRulePack& pack() const { return *pack_; }
  // Tells queries apart for the answers a thread remembers across calls.
  std::uint64_t serial() const { return serial_; }
  const std::shared_ptr<const CompiledRulePack>& shared_pack() const { return pack_; }

  const CompiledRoot* root(std::string_view name) const;
  const CompiledLink* link(std::string_view name) const;
  const CompiledComplexEnum* complex_enum(std::string_view name) const;
  const CompiledAlias* declared_modifier(std::string_view name) const;
  const std::vector<std::string>* enum_values(std::string_view name) const;
  const std::vector<std::string>* value_set_values(std::string_view name) const;
  // Overloads registered under (category, name), in pack order; walk from either end.
  std::vector<const CompiledAlias*> alias_overloads(const CompiledAliasCategory& category, std::string_view name) const;

  bool scope_matches(std::string_view required, std::string_view actual) const;
  bool is_unlisted_scope(std::string_view name) const;
  std::vector<std::string> scope_values(std::string_view requirement) const;
  bool scope_group_matches(std::string_view value, std::string_view group) const;

  // Rule binding of a game path and a chain of keys, outermost first.
  RuleBinding root_binding(model::game_path::GamePath game_path) const;
  const CompiledRoot* bind_root(model::game_path::GamePath game_path) const;
  RuleBinding bind_chain(model::game_path::GamePath game_path, std::span<const std::string> keys) const;
  std::pair<RuleBinding, std::size_t> bind_chain_in_root(const CompiledRoot& root, std::span<const std::string> keys) const;
  RuleContext bind_context(model::game_path::GamePath game_path, std::span<const std::string> keys) const;
  std::vector<const CompiledRuleField*> bind_fields(const RuleContext& context, std::string_view key) const;
  std::vector<FieldMatch> bind_field_matches_with(const RuleContext& context, std::string_view key,
                                                  bool include_all_overloads,
                                                  const FieldPredicate& predicate = {}) const;
  FieldMatchOutcome match_field(std::span<const CompiledRuleField> first,
                                std::optional<std::span<const CompiledRuleField>> second, std::string_view key) const;
  std::vector<std::pair<const CompiledRuleField*, const CompiledAlias*>> alias_field_matches(
      std::span<const CompiledRuleField> list, std::string_view key, bool include_all_overloads) const;
  // A field, "ambiguous-dynamic-field-match" as an outcome, or nothing.
  FieldMatchOutcome dynamic_field_match(std::span<const CompiledRuleField> list, std::string_view key,
                                        const FieldPredicate& predicate = {}) const;

  // Same result as the free `roots_for_path`, from path rules prepared once.
  // The walker asks this for every block of a file, always with the file's path, so each thread
  // remembers its last answer.
  std::vector<std::size_t> roots_for_path(model::game_path::GamePath game_path) const;

  // Positions of the overloads of (category, name) in pack order; the category is given by its
  // text as `CompiledAliasCategory::from_name` reads it. Null when there are none.
  const std::vector<std::size_t>* overload_positions(std::string_view category_text, std::string_view name) const;

 private:
  // A category as a variant and, for Other, a view of its text (no allocation per lookup).
  struct CategoryKey {
    CompiledAliasCategory::Kind kind;
    std::string_view other;
    friend bool operator==(const CategoryKey&, const CategoryKey&) = default;
  };
  struct CategoryHash {
    std::size_t operator()(const CategoryKey& c) const;
  };
  struct PathRule {
    std::size_t root;
    std::vector<std::string_view> components;  // directory components, then the file name if any
    bool has_file;
  };
  using Positions = std::unordered_map<std::string_view, std::size_t>;

  struct Walk;
  // A walk that only serves its context (its binding's kind and depth) leaves the label and the
  // messages unformatted: nothing reads them.
  enum class WalkTexts : std::uint8_t { Formatted, Skipped };
  Walk walk_chain(const CompiledRoot& root, std::span<const std::string> keys, WalkTexts texts) const;
  // The walk, one per candidate root in candidate order, whose binding `bind_chain` reports; null
  // when it reports an ambiguity instead, whose code is then stored in `ambiguity`.
  static const Walk* choose_binding(std::span<const Walk> walks, std::string_view& ambiguity);

  // How many alias_name fields of `list` resolve `key` to an overload (counting stops at two),
  // and the first of them with its newest overload.
  struct AliasPick {
    std::size_t count = 0;
    const CompiledRuleField* field = nullptr;
    const CompiledAlias* alias = nullptr;
  };
  AliasPick pick_alias(std::span<const CompiledRuleField> list, std::string_view key) const;

  std::vector<std::size_t> match_path_rules(std::string_view path_text) const;

  std::shared_ptr<const CompiledRulePack> pack_;
  std::uint64_t serial_ = 0;  // tells queries apart in the per-thread answer of roots_for_path
  Positions roots_by_name_;
  std::unordered_map<CategoryKey, std::unordered_map<std::string_view, std::vector<std::size_t>>, CategoryHash>
      aliases_by_key_;
  std::vector<PathRule> path_rules_;
  Positions declared_modifiers_by_name_;
  Positions enums_by_name_;
  Positions value_sets_by_name_;
  Positions complex_enums_by_name_;
  Positions links_by_name_;
  Positions scope_index_;
};

// Whether a typed rule key (<type>, enum[...], value[...], value_set[...], scope[...]) accepts a script key.
bool matches_cwt_reference(const CwtQuery& query, const CompiledRuleField& field, std::string_view key);

}  // namespace kelm::game::schema::query
