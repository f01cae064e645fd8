// The schema hover: the key under the cursor is bound as completion binds a cursor, and its
// first matching rule's text is shown with the values and scopes it names.

#include "kelm/game/eu4/editor/schema/schema_hover.h"

#include "kelm/game/eu4/editor/schema/interpret/binding.h"
#include "kelm/game/eu4/editor/schema/interpret/completion_text.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm/game/eu4/editor/schema/interpret/references.h"
#include "kelm/game/eu4/editor/schema/schema_checks.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::compile::CompiledFieldAttributes;
using game::schema::query::CwtQuery;
using game::schema::query::FieldMatch;
using game::schema::query::RuleContext;

// "Scope: `country`" where the key is used and "Changes the scope to `province`" for a block
// that opens another: the referencing field's, falling back item by item to the rule's.
std::vector<std::string> scope_paragraphs(const CompiledFieldAttributes& referencing, const CompiledFieldAttributes* rule) {
  std::vector<std::string> out;
  const auto& scopes = !referencing.scopes.empty() || !rule ? referencing.scopes : rule->scopes;
  if (!scopes.empty()) out.push_back(fmt::format("Scope: {}", interpret::join_names(scopes)));
  const auto& push = referencing.push_scope || !rule ? referencing.push_scope : rule->push_scope;
  if (push) out.push_back(fmt::format("Changes the scope to `{}`", *push));
  return out;
}

// The rule's own text about the key, then the values it takes and the scopes: nothing when the
// rules say nothing about it in words, as its type and count would tell a modder nothing.
std::optional<std::vector<std::string>> paragraphs(const CwtQuery& query, const TypeInstanceIndex* index,
                                                   const FieldMatch& match, std::string_view key) {
  const auto& field = *match.field;  // for an alias match, the field that referenced it
  const auto& rule = match_rule(match);
  const auto* alias_attributes = match.is_alias() ? &match.alias->attributes : nullptr;
  const auto& documentation = field.attributes.description || !alias_attributes ? field.attributes.description
                                                                                 : alias_attributes->description;
  if (!documentation) return std::nullopt;
  std::vector<std::string> out;
  out.push_back(fmt::format("**{}**", key));
  out.push_back(*documentation);
  if (!rule.is_block())
    if (const auto reference = interpret::parse_rule_reference(rule.text))
      if (const auto r = interpret::reference_values(query, index, reference->kind_word, reference->name))
        out.push_back(fmt::format("Allowed values: {}", interpret::preview_values(r->values())));
  for (auto& scope : scope_paragraphs(field.attributes, alias_attributes)) out.push_back(std::move(scope));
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
  const auto described = paragraphs(query, index, matches.front(), at->key);
  if (!described) return std::nullopt;
  return EditorHover{fmt::format("{}", fmt::join(*described, "\n\n")), at->range};
}

}  // namespace kelm::game::eu4::editor::schema
