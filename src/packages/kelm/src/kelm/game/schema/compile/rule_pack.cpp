/*
 * Flattens a finished schema graph into a rule pack of plain lists, and supplies the comparisons
 * and key checks for the compiled types. from_schema_pack adds the source identifier to what
 * from_graph builds. The graph is only read: entries are copied, then sorted or merged in the
 * copy.
 */
#include "kelm/game/schema/compile/rule_pack.h"

#include "kelm/game/schema/compile/schema_graph.h"

#include <algorithm>
#include <set>

namespace kelm::game::schema::compile {
namespace {

// std::unique removes only neighbouring repeats, so the sort has to come first.
void sort_unique(std::vector<std::string>& v) {
  std::stable_sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

bool operator==(const CompiledRuleValue& a, const CompiledRuleValue& b) {
  return a.kind == b.kind && a.text == b.text && a.fields == b.fields;
}

// Compares what a rule says and leaves out the origin of its fields. Leaves compare by text;
// blocks compare field by field in order, recursing through CompiledRuleField::states_same_rule,
// so the same fields in another order count as different.
bool CompiledRuleValue::states_same_rule(const CompiledRuleValue& a, const CompiledRuleValue& b) {
  if (a.kind != b.kind) return false;
  if (a.kind != Kind::Block) return a.text == b.text;
  if (a.fields.size() != b.fields.size()) return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (!CompiledRuleField::states_same_rule(a.fields[i], b.fields[i])) return false;
  return true;
}

bool CompiledRuleField::states_same_rule(const CompiledRuleField& a, const CompiledRuleField& b) {
  return a.key == b.key && a.attributes == b.attributes && a.subtype_guards == b.subtype_guards &&
         CompiledRuleValue::states_same_rule(a.value, b.value);
}

// With an empty key list, Include accepts nothing and Exclude accepts everything. Matching is
// exact and case-sensitive.
bool CompiledTypeKeyFilter::matches(std::string_view key) const {
  switch (kind) {
    case Kind::Include:
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    case Kind::Exclude:
      return std::find(keys.begin(), keys.end(), key) == keys.end();
    case Kind::Prefix:
      return key.starts_with(prefix);
  }
  return false;
}

// A filter decides alone when present. Without one, a key is accepted only if the type has no
// subtypes.
bool CompiledRoot::accepts_instance_key(std::string_view key) const {
  if (type_key_filter) return type_key_filter->matches(key);
  return subtypes.empty();
}

CompiledAliasCategory CompiledAliasCategory::from_name(std::string_view text) {
  if (text == "trigger") return {Kind::Trigger, {}};
  if (text == "effect") return {Kind::Effect, {}};
  if (text == "modifier") return {Kind::Modifier, {}};
  if (text == "link") return {Kind::Link, {}};
  return {Kind::Other, std::string(text)};
}

// Inverse of from_name. For Other the view points into this object, so it must not outlive it.
std::string_view CompiledAliasCategory::display() const {
  switch (kind) {
    case Kind::Trigger: return "trigger";
    case Kind::Effect: return "effect";
    case Kind::Modifier: return "modifier";
    case Kind::Link: return "link";
    case Kind::Other: return other;
  }
  return other;
}

CompiledRulePack CompiledRulePack::from_graph(const SchemaGraph& graph) {
  CompiledRulePack pack;
  for (const auto& [name, root] : graph.roots) pack.roots.push_back(root);
  std::stable_sort(pack.roots.begin(), pack.roots.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

  for (const auto& [key, overloads] : graph.aliases)
    for (const auto& a : overloads) pack.aliases.push_back(a);
  // Orders by the displayed category name, then by alias name. The sort is stable, so overloads
  // that share both keep their order from the graph.
  std::stable_sort(pack.aliases.begin(), pack.aliases.end(), [](const CompiledAlias& a, const CompiledAlias& b) {
    const auto ca = a.category.display(), cb = b.category.display();
    if (ca != cb) return ca < cb;
    return a.name < b.name;
  });

  auto named = [](const std::map<std::string, std::vector<std::string>>& m) {
    std::vector<NamedValues> out;
    for (const auto& [name, values] : m) {
      NamedValues nv{name, values};
      sort_unique(nv.values);
      out.push_back(std::move(nv));
    }
    return out;
  };
  pack.enums = named(graph.enums);
  pack.value_sets = named(graph.value_sets);

  for (const auto& [name, category] : graph.declared_modifiers) {
    // An explicit modifier alias takes precedence over a plain declaration of the same name.
    // Otherwise the declaration becomes a float-typed alias: `tax = country` under `modifiers`
    // yields tax with the scope country.
    if (graph.aliases.contains(AliasKey{CompiledAliasCategory::Kind::Modifier, {}, name})) continue;
    CompiledAlias m;
    m.category = CompiledAliasCategory{CompiledAliasCategory::Kind::Modifier, {}};
    m.name = name;
    m.value = CompiledRuleValue{CompiledRuleValue::Kind::Typed, "float", {}};
    m.attributes.scopes = {category};
    pack.declared_modifiers.push_back(std::move(m));
  }

  for (const auto& [name, e] : graph.complex_enums) pack.complex_enums.push_back(e);
  for (const auto& [name, l] : graph.links) {
    auto link = l;
    sort_unique(link.input_scopes);
    pack.links.push_back(std::move(link));
  }
  // Copied as it stands, so finish_schema_graph must have filled the list beforehand.
  pack.scopes = graph.scope_list;

  // Joins definitions that share a name: aliases a, b and b, c become a, b, c. The map also puts
  // the merged scopes in name order.
  std::map<std::string, CompiledScope> scopes;
  for (const auto& def : graph.scope_definitions) {
    auto& s = scopes[def.name];
    s.name = def.name;
    s.aliases.insert(s.aliases.end(), def.aliases.begin(), def.aliases.end());
    s.is_subscope_of.insert(s.is_subscope_of.end(), def.is_subscope_of.begin(), def.is_subscope_of.end());
  }
  for (auto& [name, s] : scopes) {
    sort_unique(s.aliases);
    sort_unique(s.is_subscope_of);
    pack.scope_definitions.push_back(std::move(s));
  }
  return pack;
}

CompiledRulePack CompiledRulePack::from_schema_pack(const SchemaPack& pack) {
  auto out = from_graph(*pack.graph);
  out.source_id = pack.id.to_hex();
  return out;
}

}  // namespace kelm::game::schema::compile
