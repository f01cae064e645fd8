// The schema hover: the key under the cursor is bound as completion binds a cursor, and its
// first matching rule is described paragraph by paragraph.

#include "kelm/game/eu4/editor/schema/schema_hover.h"

#include "kelm/game/eu4/editor/schema/interpret/binding.h"
#include "kelm/game/eu4/editor/schema/interpret/completion_text.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/schema_checks.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::compile::CompiledFieldAttributes;
using game::schema::query::CompiledRuleValue;
using game::schema::query::CwtQuery;
using game::schema::query::FieldMatch;
using game::schema::query::RuleContext;

// The reference named by `text` ("W[N]") when its values hold `key`.
std::optional<interpret::ReferenceValues> reference_holding(const CwtQuery& query, const TypeInstanceIndex* index,
                                                            std::optional<interpret::RuleReference> reference,
                                                            std::string_view key) {
  if (!reference) return std::nullopt;
  auto values = interpret::reference_values(query, index, reference->kind_word, reference->name);
  if (!values) return std::nullopt;
  const auto list = values->values();
  if (std::find(list.begin(), list.end(), key) == list.end()) return std::nullopt;
  return values;
}

std::string_view type_word(const CompiledRuleValue& rule) {
  switch (rule.kind) {
    case CompiledRuleValue::Kind::Scalar: return "Scalar";
    case CompiledRuleValue::Kind::Block: return "Block";
    case CompiledRuleValue::Kind::Typed: return interpret::parse_rule_reference(rule.text) ? "Scalar" : "Marker";
  }
  return "Scalar";
}

// The referencing field's scope options, falling back item by item to the rule's.
std::optional<std::string> scope_paragraph(const CompiledFieldAttributes& referencing,
                                           const CompiledFieldAttributes* rule) {
  std::vector<std::string> parts;
  const auto& push = referencing.push_scope || !rule ? referencing.push_scope : rule->push_scope;
  if (push) parts.push_back(fmt::format("push_scope=`{}`", *push));
  const auto& scopes = !referencing.scopes.empty() || !rule ? referencing.scopes : rule->scopes;
  if (!scopes.empty()) parts.push_back(fmt::format("scope={}", interpret::join_names(scopes)));
  const auto& replaced = !referencing.replace_scope.empty() || !rule ? referencing.replace_scope : rule->replace_scope;
  if (!replaced.empty()) {
    std::vector<std::string> pairs;
    for (const auto& [from, to] : replaced) pairs.push_back(fmt::format("`{}`\u2192`{}`", from, to));
    std::sort(pairs.begin(), pairs.end());
    parts.push_back(fmt::format("replace_scope={}", fmt::join(pairs, ", ")));
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("Scope context: {}", fmt::join(parts, "; "));
}

std::vector<std::string> paragraphs(const CwtQuery& query, const TypeInstanceIndex* index, const FieldMatch& match,
                                    std::string_view key) {
  const auto& field = *match.field;  // for an alias match, the field that referenced it
  const auto& rule = match_rule(match);
  std::vector<std::string> out;
  out.push_back(fmt::format("**{}**", key));
  out.push_back(fmt::format("Type: `{}`", type_word(rule)));
  if (match.is_alias() && match.alias->name != key)
    if (const auto r = reference_holding(query, index, interpret::parse_rule_reference(match.alias->name), key))
      out.push_back(fmt::format("Dynamic alias: `{}` `{}`", interpret::reference_kind_word(r->kind), r->name));
  if (field.key != key) {
    const auto reference = interpret::bracket_reference(field.key);
    if (reference && reference->kind_word != "alias_name")
      if (const auto r = reference_holding(query, index, reference, key))
        out.push_back(fmt::format("Dynamic key: `{}` `{}`", interpret::reference_kind_word(r->kind), r->name));
  }
  if (!rule.is_block())
    if (const auto reference = interpret::parse_rule_reference(rule.text))
      if (const auto r = interpret::reference_values(query, index, reference->kind_word, reference->name)) {
        out.push_back(fmt::format("Value set: `{}` `{}`", interpret::reference_kind_word(r->kind), r->name));
        out.push_back(fmt::format("Allowed values: {}", interpret::preview_values(r->values())));
      }
  const auto* alias_attributes = match.is_alias() ? &match.alias->attributes : nullptr;
  const auto& documentation = field.attributes.description || !alias_attributes ? field.attributes.description
                                                                                 : alias_attributes->description;
  if (documentation) out.push_back(*documentation);
  if (auto scopes = scope_paragraph(field.attributes, alias_attributes)) out.push_back(std::move(*scopes));
  if (const auto card = interpret::cardinality_bounds(match))
    out.push_back(card->max ? fmt::format("Cardinality: `{}..{}`", card->min, *card->max)
                            : fmt::format("Cardinality: `{}..inf`", card->min));
  return out;
}

}  // namespace

std::optional<EditorHover> schema_hover(const CwtQuery& query, const TypeInstanceIndex* index,
                                        model::game_path::GamePath path, std::string_view text,
                                        std::size_t byte_offset) {
  const auto [parsed, parse_diagnostics] = script::parse_cache::parse_clausewitz_for_path(path.as_str(), text);
  const interpret::Statements statements = parsed.statements;
  const auto at = interpret::key_at_offset(statements, byte_offset);
  if (!at) return std::nullopt;
  const auto container = interpret::binding_container(query, path, statements,
                                                      interpret::statement_at_offset(statements, byte_offset));
  const auto binding = interpret::bind_document_path(query, index, path, container, at->key_path);
  if (binding.kind == RuleContext::Kind::NoContext) return std::nullopt;
  const auto active = interpret::active_subtypes(query, path, container, at->key_path);
  const auto matches = interpret::bind_field(query, index, binding, at->key, active);
  if (matches.empty()) return std::nullopt;
  return EditorHover{fmt::format("{}", fmt::join(paragraphs(query, index, matches.front(), at->key), "\n\n")),
                     at->range};
}

}  // namespace kelm::game::eu4::editor::schema
