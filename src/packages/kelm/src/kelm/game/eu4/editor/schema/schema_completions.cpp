// Completion candidates from the rules: the cursor's line decides between a key and a value
// position, the document's parse gives the binding at the cursor, and the binding's rule
// fields, aliases and references give the candidates.

#include "kelm/game/eu4/editor/schema/schema_completions.h"

#include "kelm/game/eu4/editor/schema/interpret/aliases.h"
#include "kelm/game/eu4/editor/schema/interpret/binding.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/interpret/scopes.h"
#include "kelm/game/eu4/editor/schema/schema_checks.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/schema/query/rule_ranking.h"

#include <algorithm>
#include <numeric>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::query::CompiledAlias;
using game::schema::query::CompiledAliasCategory;
using game::schema::query::CompiledRuleField;
using game::schema::query::CwtQuery;
using game::schema::query::RuleContext;
using interpret::ReferenceValues;
using script::parser::AstStatement;
using Statements = std::span<const AstStatement>;
using Candidates = std::vector<SchemaCompletion>;

// The `line`-th line split at LF without its CR; empty past the end.
std::string_view line_at(std::string_view text, std::uint32_t line) {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const auto next = text.find('\n', start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  auto out = text.substr(start, text.find('\n', start) - start);
  if (out.ends_with('\r')) out.remove_suffix(1);
  return out;
}

std::optional<ReferenceValues> values_of(const CwtQuery& query, const TypeInstanceIndex* index,
                                         std::string_view kind_word, std::string_view name) {
  auto values = interpret::reference_values(query, index, kind_word, name);
  if (values && values->values().empty()) return std::nullopt;
  return values;
}

void sort_by_label(Candidates& out) {
  std::stable_sort(out.begin(), out.end(),
                   [](const SchemaCompletion& a, const SchemaCompletion& b) { return a.label < b.label; });
}

// Sorted by label with the first of each label kept, as a stable sort and a pass of unique
// would leave them; the order is sorted as indices, so thousands of items are moved only once.
void sort_keeping_first_of_each_label(Candidates& out) {
  std::vector<std::uint32_t> order(out.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) { return out[a].label < out[b].label; });
  Candidates sorted;
  sorted.reserve(order.size());
  for (const std::uint32_t i : order)
    if (sorted.empty() || sorted.back().label != out[i].label) sorted.push_back(std::move(out[i]));
  out = std::move(sorted);
}

// One alias offered by an alias_name field: its name, or the values its name refers to.
void alias_candidates(const CwtQuery& query, const TypeInstanceIndex* index, const CompiledAlias& alias,
                      const CompiledRuleField& field, std::string_view prefix, Candidates& out) {
  // No word to write: it stands for the scope links and logical operators the binder knows.
  if (alias.name == "scope_field") {
    if (alias.category.kind == CompiledAliasCategory::Kind::Trigger)
      for (auto& item : interpret::logical_operator_completions(prefix)) out.push_back(std::move(item));
    return;
  }
  if (const auto reference = interpret::parse_rule_reference(alias.name)) {
    const auto values = values_of(query, index, reference->kind_word, reference->name);
    if (!values) return;
    for (const auto& v : values->values())
      if (auto c = interpret::dynamic_alias_completion(prefix, values->kind, values->name, v))
        out.push_back(std::move(*c));
    return;
  }
  // A name that refers to a type offers the type's instances in the workspace; the reference
  // itself (`<scripted_effect>`) is never text to insert.
  if (const auto type = interpret::parse_type_reference(alias.name)) {
    // Before a word is begun, the thousands of provinces and areas would only be cut from the
    // answer; scripted effects and triggers are offered at once.
    if (!index || (prefix.empty() && interpret::is_listed_value_type(type->type_name))) return;
    const auto instances = index->type_instances.find(type->type_name);
    if (instances == index->type_instances.end()) return;
    for (const auto& instance : instances->second)
      if (auto c = interpret::type_alias_completion(prefix, *type, instance)) out.push_back(std::move(*c));
    return;
  }
  if (interpret::is_typed_rule_text(alias.name)) return;
  if (auto c = interpret::alias_completion_item(alias, field, prefix)) out.push_back(std::move(*c));
}

// The aliases of the field's category, and for modifiers the declared modifiers, that fit the
// scopes in force, in the pack's order: the caller sorts them with the field's other candidates.
void alias_name_candidates(const CwtQuery& query, const TypeInstanceIndex* index,
                           const interpret::AliasNameField& alias_field, const interpret::ScopeContext& scopes,
                           std::string_view prefix, Candidates& out) {
  const auto offer = [&](const CompiledAlias& alias) {
    if (game::schema::query::alias_scope_admitted(query, scopes, alias))
      alias_candidates(query, index, alias, *alias_field.field, prefix, out);
  };
  for (const auto& alias : query.pack().aliases)
    if (alias.category == alias_field.category) offer(alias);
  if (alias_field.category.kind == CompiledAliasCategory::Kind::Modifier)
    for (const auto& modifier : query.pack().declared_modifiers) offer(modifier);
}

// A key W[N] other than alias_name offers the values of the reference; none when it has none.
bool dynamic_key_candidates(const CwtQuery& query, const TypeInstanceIndex* index, std::string_view key,
                            std::string_view prefix, Candidates& out) {
  const auto reference = interpret::bracket_reference(key);
  if (!reference) return false;
  const auto values = values_of(query, index, reference->kind_word, reference->name);
  if (!values) return false;
  for (const auto& v : values->values())
    if (auto c = interpret::dynamic_key_completion(prefix, values->kind, values->name, v)) out.push_back(std::move(*c));
  return true;
}

Candidates key_candidates(const CwtQuery& query, const TypeInstanceIndex* index, model::game_path::GamePath path,
                          Statements container, interpret::KeyPath keys, const RuleContext& binding,
                          std::string_view prefix) {
  const auto scopes = interpret::scopes_for_key_path(query, index, path, container, keys);
  const auto active = interpret::active_subtypes(query, path, container, keys);
  Candidates out;
  for (const auto* field : interpret::binding_fields(binding)) {
    if (!interpret::candidate_conditions_met(active, *field)) continue;
    if (const auto alias_field = interpret::alias_name_category(*field)) {
      alias_name_candidates(query, index, *alias_field, scopes, prefix, out);
    } else if (!dynamic_key_candidates(query, index, field->key, prefix, out)) {
      if (auto c = interpret::field_completion_item(*field, prefix)) out.push_back(std::move(*c));
    }
  }
  sort_keeping_first_of_each_label(out);
  return out;
}

// The workspace's instances of the type a value's rule names (an event id where an event is
// fired), in label order; none without a workspace index. Before a word is begun the thousands
// of event ids or provinces would only be cut from the answer: it is empty, not the fallback's.
std::optional<Candidates> type_value_candidates(const TypeInstanceIndex* index, const interpret::TypeReference& type,
                                                std::string_view prefix) {
  if (!index) return std::nullopt;
  Candidates out;
  if (prefix.empty() && interpret::is_listed_value_type(type.type_name)) return out;
  if (const auto instances = index->type_instances.find(type.type_name); instances != index->type_instances.end())
    for (const auto& instance : instances->second)
      if (auto c = interpret::type_value_completion(prefix, type, instance)) out.push_back(std::move(*c));
  sort_by_label(out);
  return out;
}

std::optional<Candidates> value_candidates(const CwtQuery& query, const TypeInstanceIndex* index,
                                           model::game_path::GamePath path, Statements container,
                                           interpret::KeyPath keys, const RuleContext& binding, std::string_view key,
                                           std::string_view prefix) {
  const auto active = interpret::active_subtypes(query, path, container, keys);
  const auto matches = interpret::bind_field(query, index, binding, key, active);
  if (matches.empty()) return std::nullopt;
  const auto& rule = match_rule(matches.front());
  if (rule.is_block()) return std::nullopt;
  if (const auto type = interpret::parse_type_reference(rule.text)) return type_value_candidates(index, *type, prefix);
  const auto reference = interpret::parse_rule_reference(rule.text);
  if (!reference) return std::nullopt;
  const auto values = values_of(query, index, reference->kind_word, reference->name);
  if (!values) return std::nullopt;
  Candidates out;
  const auto item_kind = interpret::value_completion_kind(values->kind);
  for (const auto& v : values->values())
    if (auto c = interpret::reference_value_completion(prefix, item_kind, values->kind, values->name, v))
      out.push_back(std::move(*c));
  sort_by_label(out);
  return out;
}

}  // namespace

std::optional<std::vector<SchemaCompletion>> schema_completions(const CwtQuery& query,
                                                                model::game_path::GamePath path,
                                                                std::string_view text, std::uint32_t line,
                                                                std::uint32_t byte_column, std::string_view prefix,
                                                                const TypeInstanceIndex* index) {
  const auto [parsed, parse_diagnostics] = script::parse_cache::parse_clausewitz_for_path(path.as_str(), text);
  return schema_completions(query, path, text, parsed.statements, line, byte_column, prefix, index);
}

std::optional<std::vector<SchemaCompletion>> schema_completions(const CwtQuery& query,
                                                                model::game_path::GamePath path,
                                                                std::string_view text, Statements statements,
                                                                std::uint32_t line, std::uint32_t byte_column,
                                                                std::string_view prefix,
                                                                const TypeInstanceIndex* index) {
  const auto cursor_line = line_at(text, line);
  const auto key = interpret::key_before_equals(cursor_line.substr(0, std::min<std::size_t>(byte_column, cursor_line.size())));

  const auto keys = interpret::key_path_at_position(statements, line, byte_column);
  const auto container = interpret::binding_container(
      query, path, statements, interpret::statement_at_position(statements, line, byte_column));
  const auto binding = interpret::bind_document_path(query, index, path, container, keys);
  if (binding.kind == RuleContext::Kind::NoContext) return std::nullopt;

  if (key) return value_candidates(query, index, path, container, keys, binding, *key, prefix);
  return key_candidates(query, index, path, container, keys, binding, prefix);
}

}  // namespace kelm::game::eu4::editor::schema
