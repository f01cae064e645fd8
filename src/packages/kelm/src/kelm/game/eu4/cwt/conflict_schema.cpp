/*
 * Answers two questions about a merge conflict at a chain of keys in a game file: which rule
 * describes the place, and whether the schema settles what kind of conflict it is. The hint binds
 * the chain through the query, so statement aliases count as matches. The verdict compares literal
 * key text through fields_at_chain and also reads the wording of the conflict message. The
 * overloads without a query pass in the process-wide one.
 */
#include "kelm/game/eu4/cwt/conflict_schema.h"

#include "kelm/game/eu4/cwt/rule_pack.h"

#include <fmt/format.h>

namespace kelm::game::eu4::cwt {

using schema::query::CompiledRoot;
using schema::query::CompiledRuleField;
using schema::query::CwtQuery;
using schema::query::RuleBinding;
using schema::query::RuleContext;

std::string_view schema_conflict_kind_name(SchemaConflictKind kind) {
  return kind == SchemaConflictKind::DeepMergeable ? "deep_mergeable" : "schema_cardinality_violation";
}

// Walks the rules one level per key, keeping every field list that is still a candidate. For keys
// {a, b} it gathers all fields named a in the root and its subtypes, then all fields named b
// inside those that are blocks. The pointers refer into root, so they must not outlive it.
std::vector<const CompiledRuleField*> fields_at_chain(const CompiledRoot& root, std::span<const std::string> keys) {
  if (keys.empty()) return {};
  std::vector<std::span<const CompiledRuleField>> lists{root.fields};
  for (const auto& s : root.subtypes) lists.emplace_back(s.fields);
  std::vector<const CompiledRuleField*> found;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    found.clear();
    for (const auto list : lists)
      for (const auto& f : list)
        if (f.key == keys[i]) found.push_back(&f);
    if (found.empty()) return {};
    // Stopping before the descent lets the last key name a leaf; a leaf earlier in the chain ends
    // in an empty result.
    if (i + 1 == keys.size()) break;
    lists.clear();
    for (const auto* f : found)
      if (f->value.is_block()) lists.emplace_back(f->value.fields);
    if (lists.empty()) return {};
  }
  return found;
}

std::optional<ConflictSchemaHint> conflict_schema_hint(const CwtQuery& query, model::game_path::GamePath path,
                                                       std::span<const std::string> keys) {
  const auto binding = query.bind_chain(path, keys);
  if (!binding.is_bound()) return std::nullopt;
  const auto* bound = query.root(binding.root_name);
  if (!bound) return std::nullopt;
  ConflictSchemaHint hint;
  hint.name_field = bound->name_field;

  // This second walk only fills value_shape. Any early stop leaves it Undetermined, and the hint
  // is still returned with its label and name field.
  if (const auto* root = query.bind_root(path); root && !keys.empty()) {
    RuleContext context = RuleContext::of_root(*root);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto matches = query.bind_field_matches_with(context, keys[i], false);
      if (matches.empty()) break;
      // When several rules match a key, the first one alone decides the shape and the way down.
      const auto& m = matches.front();
      const auto& value = m.is_alias() ? m.alias->value : m.field->value;
      if (i + 1 == keys.size()) {
        hint.value_shape = value.is_block() ? RuleValueShape::BlockValue : RuleValueShape::LeafValue;
        break;
      }
      if (m.is_alias()) {
        context = RuleContext::of_fields(m.alias->fields);
      } else if (m.field->value.is_block()) {
        context = RuleContext::of_field(*m.field);
      } else {
        break;
      }
    }
  }

  // Components common, ideas give the folder ideas, while a path starting with events gives
  // events.
  const auto components = path.components();
  std::string_view folder = components.empty() ? path.file_name() : components.front();
  if (components.size() >= 2 && components.front() == "common") folder = components[1];
  hint.label = fmt::format("{}:<{}>", folder, binding.root_name);
  return hint;
}

std::optional<SchemaConflictKind> schema_conflict_verdict(const CwtQuery& query, model::game_path::GamePath path,
                                                          std::span<const std::string> keys, std::string_view message) {
  // Ambiguous roots pass here as well, even where bind_root below yields no root.
  const auto root_bound_or_ambiguous = [&] {
    return query.root_binding(path).kind != RuleBinding::Kind::Unmatched;
  };
  // Tested before cardinality, so this message wins even over a field that may occur once.
  if (message.find("deep merge of replaced block has ") != std::string_view::npos && root_bound_or_ambiguous())
    return SchemaConflictKind::DeepMergeable;

  const auto* root = query.bind_root(path);
  std::vector<const CompiledRuleField*> fields;
  if (root) {
    fields = fields_at_chain(*root, keys);
    // The chain is also tried without its first key, so {x, a, b} can match through {a, b} when no
    // rule lists x. Both results are pooled.
    if (keys.size() >= 2) {
      const auto rest = fields_at_chain(*root, keys.subspan(1));
      fields.insert(fields.end(), rest.begin(), rest.end());
    }
  }
  // A maximum of 2 or more sets repeatable, 0 or 1 sets single, and a field without a maximum sets
  // neither. One repeatable candidate is enough to rule out the violation.
  bool repeatable = false, single = false;
  for (const auto* f : fields) {
    const auto& c = f->attributes.cardinality;
    if (c && c->max && *c->max >= 2) repeatable = true;
    if (c && c->max && *c->max <= 1) single = true;
  }
  if (!repeatable && single) return SchemaConflictKind::SchemaCardinalityViolation;

  if (message.size() > 6) {
    if (keys.size() >= 2 && message.starts_with("policy:") && root_bound_or_ambiguous())
      return SchemaConflictKind::DeepMergeable;
    if (message.find("sibling mods inserted divergent statements at the same key") != std::string_view::npos ||
        message.find("multiple mods replace the same block with different content") != std::string_view::npos) {
      if (root && root->name_field) return SchemaConflictKind::DeepMergeable;
      // The emptiness test matters because all_of is true for an empty range.
      if (!fields.empty() && std::all_of(fields.begin(), fields.end(), [](const auto* f) { return f->value.is_block(); }))
        return SchemaConflictKind::DeepMergeable;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<ConflictSchemaHint> conflict_schema_hint(model::game_path::GamePath path, std::span<const std::string> keys) {
  return conflict_schema_hint(cwt_query(), path, keys);
}

std::optional<SchemaConflictKind> schema_conflict_verdict(model::game_path::GamePath path,
                                                          std::span<const std::string> keys, std::string_view message) {
  return schema_conflict_verdict(cwt_query(), path, keys, message);
}

}  // namespace kelm::game::eu4::cwt
