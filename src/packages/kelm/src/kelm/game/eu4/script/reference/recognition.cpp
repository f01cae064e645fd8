#include "kelm/game/eu4/script/reference/recognition.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"
#include "kelm/game/eu4/script/walker/schema_seam.h"
#include "kelm/game/eu4/script/walker/scope_chain.h"
#include "kelm/game/eu4/script/walker/scope_transition.h"
#include "kelm/game/schema/query/cwt_query.h"

namespace kelm::game::eu4::script::reference {

namespace {

using model::semantic::SemanticIndex;
using model::semantic::SymbolKind;
using model::semantic::SymbolReference;

bool is_word(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_word_byte);
}

SymbolReference reference_at(SymbolKind kind, std::string_view name, const walker::WalkContext& context,
                             const parser::SpanRange& key_span, ScopeId scope) {
  SymbolReference ref;
  ref.kind = kind;
  ref.name = std::string(name);
  ref.module = context.module_name;
  ref.mod_id = context.mod_id;
  ref.path = context.path;
  ref.line = key_span.start.line;
  ref.column = key_span.start.column;
  ref.scope_id = scope;
  return ref;
}

// S is a Block whose nearest non-Block ancestor is an effect body, trigger, effect, iterator or
// scope change: a data block inside a context, not a condition list.
bool in_block_below_context(std::span<const ScopeNode> scopes, ScopeId scope) {
  const ScopeNode* node = walker::scope_at(scopes, scope);
  if (node == nullptr || node->kind != ScopeKind::Block) return false;
  const ScopeNode* above = walker::find_on_chain(scopes, scope, [](const ScopeNode& n) { return n.kind != ScopeKind::Block; });
  return above != nullptr && walker::is_effect_or_scope_kind(above->kind);
}

const walker::ProvinceGroupNames& geographic_names_of(const walker::WalkContext& context) {
  static const walker::ProvinceGroupNames none;
  return context.geographic_names != nullptr ? *context.geographic_names : none;
}

// The block of `scope` is itself a scripted effect call: its reference was appended in its parent
// scope before the block's statements were walked, and every reference appended since then
// belongs to the block (scope ids grow in walk order).
bool in_scripted_effect_call(const SemanticIndex& index, ScopeId scope) {
  const ScopeNode* node = walker::scope_at(index.scopes, scope);
  if (node == nullptr || !node->parent || node->key.empty()) return false;
  const ScopeId parent = *node->parent;
  for (auto it = index.symbol_references.rbegin(); it != index.symbol_references.rend(); ++it) {
    if (it->scope_id < parent) return false;
    if (it->scope_id == parent && it->kind == SymbolKind::ScriptedEffect && node->key == it->name) return true;
  }
  return false;
}

// A modifier the rule pack knows: listed among its declared modifiers, or given a rule of its own
// as a modifier alias (the boolean ones, such as `may_explore = yes`, are only there).
bool is_modifier(const schema::query::CwtQuery& schema, std::string_view key) {
  using Category = schema::compile::CompiledAliasCategory;
  return schema.declared_modifier(key) != nullptr ||
         !schema.alias_overloads(Category{Category::Kind::Modifier, {}}, key).empty();
}

// The block is a built-in effect whose rule is a block of named fields taking no effects: what
// stands in it are its arguments, also those the rules do not list (the game's own events pass
// `new_line = yes` to `add_accepted_culture_or_dip_power`).
bool in_builtin_effect_arguments(const schema::query::CwtQuery& schema, std::string_view block_key) {
  using Category = schema::compile::CompiledAliasCategory;
  bool arguments = false;
  for (const auto* alias : schema.alias_overloads(Category{Category::Kind::Effect, {}}, block_key)) {
    const auto& fields = alias->value.is_block() ? alias->value.fields : alias->fields;
    if (fields.empty()) continue;
    for (const auto& field : fields)
      if (field.key.find("alias_name[") != std::string::npos ||
          field.key.find("alias_match_left[") != std::string::npos)
        return false;
    arguments = true;
  }
  return arguments;
}

}  // namespace

bool is_yes_setting(const SemanticIndex& index, ScopeId scope, const walker::WalkContext& context,
                    std::string_view key) {
  if (context.path.view().starts_with("tutorial/")) return true;
  if (context.schema != nullptr && is_modifier(*context.schema, key)) return true;
  if (context.schema != nullptr) {
    const ScopeNode* node = walker::scope_at(index.scopes, scope);
    if (node != nullptr && !node->key.empty() && in_builtin_effect_arguments(*context.schema, node->key.view()))
      return true;
  }
  return in_scripted_effect_call(index, scope);
}

bool passes_common_exclusions(std::string_view key) {
  if (is_reserved_key(key) || is_alias_key(key) || parameter_key_name(key)) return false;
  if (key.find('$') != std::string_view::npos || key.find('[') != std::string_view::npos) return false;
  if (decimal_key_value(key)) return false;
  return !key.starts_with("event_target:");
}

bool is_builtin_keyword(std::string_view key) {
  return base::builtin::contains_name(base::builtin::catalog().builtin_keyword_set, key);
}

void recognise_scripted_trigger_reference(SemanticIndex& index, ScopeId scope, const walker::WalkContext& context,
                                          std::string_view key, const parser::SpanRange& key_span) {
  // Every test is an exclusion without side effects, so their order is free: the cheap ones that
  // turn most keys away (file roots, the engine's own keywords, keys outside any trigger) first,
  // the walks up the scope chain with text comparisons last.
  const std::span<const ScopeNode> scopes = index.scopes;
  const ScopeNode* node = walker::scope_at(scopes, scope);
  if (node == nullptr || node->kind == ScopeKind::File) return;
  if (is_builtin_keyword(key) || !passes_common_exclusions(key)) return;
  if (walker::is_country_tag(key) || is_event_key(key)) return;
  if (!walker::chain_has_kind(scopes, scope, ScopeKind::Trigger)) return;
  if (in_block_below_context(scopes, scope)) return;
  if (in_argument_block(scopes, scope)) return;
  if (!walker::scope_transition(key, scopes, scope, context).is_none()) return;
  if (is_geographic_scope_key(geographic_names_of(context), key, scopes, scope)) return;
  if (context.file_kind == "missions" && node->kind == ScopeKind::Block) {
    const ScopeNode* parent = node->parent ? walker::scope_at(scopes, *node->parent) : nullptr;
    if (parent != nullptr && (parent->kind == ScopeKind::File || parent->kind == ScopeKind::Block)) return;
  }
  index.symbol_references.push_back(reference_at(SymbolKind::ScriptedTrigger, key, context, key_span, scope));
}

void recognise_scripted_effect_reference(SemanticIndex& index, ScopeId scope, const walker::WalkContext& context,
                                         std::string_view key, const parser::SpanRange& key_span,
                                         const parser::AstValue& block) {
  // Exclusions without side effects, cheapest and most often decisive first (as for triggers).
  const std::span<const ScopeNode> scopes = index.scopes;
  const ScopeNode* node = walker::scope_at(scopes, scope);
  if (node == nullptr) return;
  switch (node->kind) {
    case ScopeKind::EffectBody:
    case ScopeKind::Effect:
    case ScopeKind::Iterator:
    case ScopeKind::ScopeChange:
      break;
    default:
      return;
  }
  if (is_builtin_keyword(key) || !passes_common_exclusions(key) || walker::is_country_tag(key)) return;
  if (walker::chain_has_kind(scopes, scope, ScopeKind::Trigger) || in_argument_block(scopes, scope)) return;
  if (!walker::scope_transition(key, scopes, scope, context).is_none() ||
      is_geographic_scope_key(geographic_names_of(context), key, scopes, scope)) {
    return;
  }
  // A block the rules describe by named fields can still be an effect context for the schema
  // (one of its fields is an effect block, or is named like an effect); a key the rules list
  // among those fields is data of the block, not a call.
  if (context.schema != nullptr &&
      walker::is_rule_field_key(*context.schema, context.path, walker::key_chain(scopes, scope, key))) {
    return;
  }

  const std::unordered_set<std::string> contract_names = contract_parameter_names(key);
  SymbolReference ref = reference_at(SymbolKind::ScriptedEffect, key, context, key_span, scope);
  for (const parser::AstStatement& statement : block.items()) {
    if (!statement.is_assignment()) continue;
    const std::string_view name = statement.key();
    if (is_word(name)) {
      ref.argument_names.emplace_back(name);
      if (statement.value().is_scalar()) ref.arguments.emplace_back(name, statement.value().scalar().as_text());
    } else if (name.empty() || contract_names.contains(std::string(name))) {
      ref.argument_names.emplace_back(name);
    }
  }
  std::sort(ref.argument_names.begin(), ref.argument_names.end());
  ref.argument_names.erase(std::unique(ref.argument_names.begin(), ref.argument_names.end()), ref.argument_names.end());
  std::sort(ref.arguments.begin(), ref.arguments.end());
  ref.arguments.erase(std::unique(ref.arguments.begin(), ref.arguments.end()), ref.arguments.end());
  index.symbol_references.push_back(std::move(ref));
}

void recognise_event_reference(SemanticIndex& index, ScopeId scope, const walker::WalkContext& context,
                               const parser::SpanRange& key_span, const parser::AstValue& block) {
  for (const parser::AstStatement& statement : block.items()) {
    if (!statement.is_assignment() || statement.key() != "id" || !statement.value().is_scalar()) continue;
    index.symbol_references.push_back(
        reference_at(SymbolKind::Event, statement.value().scalar().as_text(), context, key_span, scope));
    return;
  }
}

}  // namespace kelm::game::eu4::script::reference
