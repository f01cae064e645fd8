#pragma once
// The schema graph that rule compilation fills file by file, and the loaded result of a rule
// directory. `CompiledRulePack::from_graph` fixes every order; the graph itself keeps
// registration order where it matters (alias overloads, enum values, scope definitions).

#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/game/schema/source/rule_source.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kelm::game::schema::compile {

struct GraphScopeDefinition {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> is_subscope_of;
};

// Alias map key: the category (variant and carried text) and the alias name.
struct AliasKey {
  CompiledAliasCategory::Kind kind;
  std::string other;
  std::string name;
  friend auto operator<=>(const AliasKey& a, const AliasKey& b) {
    return std::tie(a.kind, a.other, a.name) <=> std::tie(b.kind, b.other, b.name);
  }
  friend bool operator==(const AliasKey&, const AliasKey&) = default;
};

struct SchemaGraph {
  std::vector<std::string> scope_list;
  std::vector<GraphScopeDefinition> scope_definitions;
  std::map<std::string, CompiledRoot> roots;
  std::map<AliasKey, std::vector<CompiledAlias>> aliases;
  std::map<std::string, std::vector<std::string>> enums;
  std::map<std::string, std::vector<std::string>> value_sets;
  std::map<std::string, CompiledComplexEnum> complex_enums;
  std::map<std::string, CompiledLink> links;
  std::map<std::string, std::string> declared_modifiers;
  RuleOrigin origin = RuleOrigin::Compiled;
};

struct SchemaPack {
  std::shared_ptr<const SchemaGraph> graph;
  source::CwtSchemaId id;
};

}  // namespace kelm::game::schema::compile
