#pragma once
// Texts the editor shows for rules: completion items of rule fields, their detail line, and
// lists of names in messages.

#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/type_instance_index.h"
#include "kelm/game/schema/query/cwt_query.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::editor::schema::interpret {

using game::schema::query::CompiledRuleField;
using game::schema::query::CwtQuery;

enum class CompletionItemKind : std::uint8_t { Field, Function, EnumMember, Value, Reference };

struct EditorCompletionItem {
  std::string label;
  std::string insert_text;
  std::string detail;
  CompletionItemKind kind = CompletionItemKind::Field;
  // A value of a list the rules name (a country tag, a province id, an area) rather than a
  // name the rules or the workspace define: editors list these after the others.
  bool listed_value = false;
  friend bool operator==(const EditorCompletionItem&, const EditorCompletionItem&) = default;
};

// "cwt: " and the documentation's first line, or "cwt schema field".
std::string field_detail(const std::optional<std::string>& documentation);

// `prefix` is the typed text, already lowercased; an empty prefix admits everything.
std::optional<EditorCompletionItem> field_completion_item(const CompiledRuleField& field, std::string_view prefix);
// An alias offered by name under the alias_name field that admits it; documented by the alias or,
// when it has none, by that field.
std::optional<EditorCompletionItem> alias_completion_item(const game::schema::query::CompiledAlias& alias,
                                                          const CompiledRuleField& alias_name_field,
                                                          std::string_view prefix);
// AND, OR and NOT, each when its lower-cased name starts with `prefix`: the logical operators of
// a trigger block, which the rules leave to the binder (their `scope_field` alias) instead of
// naming them as triggers.
std::vector<EditorCompletionItem> logical_operator_completions(std::string_view prefix);
// A rule reference key offers its values; a plain key offers itself, documented by the field or,
// when it has none, by `parent`.
std::vector<EditorCompletionItem> typed_field_completion_items(const CwtQuery& query, const TypeInstanceIndex* index,
                                                               const CompiledRuleField& field,
                                                               const CompiledRuleField* parent,
                                                               std::string_view prefix);

// One admissible value of a rule reference as an item, or none when the value's lower-cased text
// does not start with `prefix`. The label and insert text keep the value as written; the detail
// names the reference's kind and name.
std::optional<EditorCompletionItem> dynamic_key_completion(std::string_view prefix, ReferenceKind kind,
                                                           std::string_view name, std::string_view value);
std::optional<EditorCompletionItem> dynamic_alias_completion(std::string_view prefix, ReferenceKind kind,
                                                             std::string_view name, std::string_view value);
// An instance of the type that an alias's name refers to (`<scripted_effect>`), with the
// reference's prefix and suffix around it.
// Whether the instances of a type are values of a list (areas, provinces) rather than names
// called like the built-in triggers and effects (scripted effects and triggers).
bool is_listed_value_type(std::string_view type_name);
std::optional<EditorCompletionItem> type_alias_completion(std::string_view prefix, const TypeReference& type,
                                                          std::string_view instance);
// An instance of the type a value's rule refers to (`id = <event.country>`), with the
// reference's prefix and suffix around it.
std::optional<EditorCompletionItem> type_value_completion(std::string_view prefix, const TypeReference& type,
                                                          std::string_view instance);
std::optional<EditorCompletionItem> reference_value_completion(std::string_view prefix, CompletionItemKind item_kind,
                                                               ReferenceKind kind, std::string_view name,
                                                               std::string_view value);
// The item kind of a value completion: enum member for enums and complex enums, value for values
// and value sets, reference for scopes.
CompletionItemKind value_completion_kind(ReferenceKind kind);

// "`a`, `b`".
std::string join_names(std::span<const std::string> names);
// The first 12 names as `join_names` writes them, then "... N more".
std::string preview_values(std::span<const std::string> values);

}  // namespace kelm::game::eu4::editor::schema::interpret
