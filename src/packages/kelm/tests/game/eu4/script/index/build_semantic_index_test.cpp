#include "kelm/game/eu4/script/build_semantic_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <string>
#include <vector>

#include "../walker/index_render.h"
#include "kelm/game/eu4/analysis/param_contracts/param_contracts.h"
#include "kelm/model/scope/base_scope.h"
#include "kelm/model/scope/scope_registry.h"

namespace kelm::game::eu4::script {
namespace {

using model::scope::MaybeScope;
using model::scope::ScopeSet;
using model::semantic::SemanticIndex;
using model::semantic::SymbolDefinition;
using model::semantic::SymbolKind;
using testing::parse_as;

// Scripted effects are called with a block (a scalar "= yes" is not told apart from a builtin
// effect in a single file). Effects and triggers are defined before the events that call them, as the game's own
// directory order has it: the fixpoint must carry scopes backwards through the passes.
const char* const kEffects = R"(
called_from_country = { add_prestige = 1 }
called_from_both = { add_prestige = 1 }
inner_effect = { add_prestige = 1 }
outer_effect = { inner_effect = { } }
target_effect_tag = { $target$ = { add_prestige = 1 } }
target_effect_province = { $target$ = { add_base_tax = 1 } }
target_effect_small = { $target$ = { add_prestige = 1 } }
plain_param_effect = { add_prestige = $target$ }
uncalled_province_effect = { every_owned_province = { add_base_tax = 1 } }
never_known_effect = { add_prestige = 1 }
)";

const char* const kTriggers = R"(
capital_trigger = { capital_scope = { has_building = temple } }
plain_trigger = { always = yes }
)";

const char* const kEvents = R"(
namespace = test
country_event = {
  id = test.1
  immediate = {
    called_from_country = { }
    called_from_both = { }
    outer_effect = { }
    target_effect_tag = { target = FRA }
    target_effect_province = { target = 151 }
    target_effect_small = { target = 42 }
    plain_param_effect = { target = FRA }
    every_owned_province = { called_from_both = { } }
    country_event = { id = test.2 }
  }
}
country_event = {
  id = test.2
  immediate = { add_prestige = 1 }
}
)";

const char* const kDecisions = R"(
country_decisions = {
  my_decision = { potential = { always = yes } effect = { add_prestige = 1 } }
}
)";

std::vector<ParsedScriptFile> fixture_files() {
  std::vector<ParsedScriptFile> files;
  files.push_back(parse_as("common/scripted_effects/effects.txt", kEffects));
  files.push_back(parse_as("common/scripted_triggers/triggers.txt", kTriggers));
  files.push_back(parse_as("decisions/decisions.txt", kDecisions));
  files.push_back(parse_as("events/events.txt", kEvents));
  return files;
}

const SymbolDefinition& definition(const SemanticIndex& index, std::string_view name) {
  for (const auto& def : index.symbol_definitions) {
    if (def.name == name || def.id == name) return def;
  }
  ADD_FAILURE() << "no definition " << name;
  static const SymbolDefinition none;
  return none;
}

std::string scope_names(ScopeSet set) {
  std::string out;
  for (const auto member : set.members()) {
    if (!out.empty()) out += ",";
    out += std::string(model::scope::scope_name(member).value_or("#"));
  }
  return out;
}

class BuildSemanticIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { index_ = new SemanticIndex(build_semantic_index(fixture_files())); }
  static void TearDownTestSuite() { delete index_; }
  static const SemanticIndex& index() { return *index_; }
  static inline SemanticIndex* index_ = nullptr;
};

TEST_F(BuildSemanticIndex, InfersTheScopesEffectsAndTriggersRunIn) {
  struct Case {
    const char* name;
    const char* scopes;
  };
  const Case cases[] = {
      {"called_from_country", "country"},
      {"called_from_both", "country,province"},
      // Reaches inner_effect through outer_effect's body in a later pass.
      {"inner_effect", "country"},
      {"outer_effect", "country"},
      // Arguments the body uses as a block key add the scopes of their values.
      {"target_effect_tag", "country"},
      {"target_effect_province", "country,province"},
      {"target_effect_small", "country"},
      {"plain_param_effect", "country"},
      // Never called with a scope: takes what its own body's nodes fix.
      {"uncalled_province_effect", "province"},
      {"never_known_effect", ""},
      {"capital_trigger", "country"},
      {"plain_trigger", ""},
  };
  for (const auto& c : cases) {
    const auto& def = definition(index(), c.name);
    EXPECT_EQ(scope_names(def.inferred_scopes), c.scopes) << c.name;
    const bool single = def.inferred_scopes.size() == 1;
    EXPECT_EQ(def.inferred_this.is_known(), single) << c.name;
    if (single) EXPECT_EQ(def.inferred_this.scope, def.inferred_scopes.members().front()) << c.name;
  }
}

TEST_F(BuildSemanticIndex, PropagatesFromAndRootAlongCalls) {
  const auto country = model::scope::base_scopes().country;
  const auto& fired = definition(index(), "test.2");
  EXPECT_EQ(fired.from_scopes, ScopeSet::from(country));
  EXPECT_EQ(fired.root_scopes, ScopeSet::from(country));
  // The event's body had its FROM from the walker; that entry is kept as it was.
  EXPECT_EQ(index().scopes[fired.scope_id].aliases.at("FROM"), MaybeScope::known(country));

  // An effect body gains FROM from its caller (the callee of the callee through the body);
  // the walker already gave it an unknown ROOT, which is kept as it was.
  const auto walked = testing::walk("common/scripted_effects/effects.txt", kEffects);
  ASSERT_EQ(walked.scopes[1].aliases.at("ROOT"), MaybeScope::unknown());
  ASSERT_FALSE(walked.scopes[1].aliases.contains("FROM"));
  for (const char* name : {"called_from_country", "outer_effect", "inner_effect"}) {
    const auto& def = definition(index(), name);
    EXPECT_EQ(def.from_scopes, ScopeSet::from(country)) << name;
    EXPECT_EQ(def.root_scopes, ScopeSet::from(country)) << name;
    const auto& aliases = index().scopes[def.scope_id].aliases;
    EXPECT_EQ(aliases.at("FROM"), MaybeScope::known(country)) << name;
    EXPECT_EQ(aliases.at("ROOT"), MaybeScope::unknown()) << name;
  }
  const auto& uncalled = definition(index(), "never_known_effect");
  EXPECT_TRUE(uncalled.from_scopes.empty());
  EXPECT_FALSE(index().scopes[uncalled.scope_id].aliases.contains("FROM"));
}

TEST_F(BuildSemanticIndex, DecisionsKeepTheWalkersScopesAndTakeNoContract) {
  const auto walked = testing::walk("decisions/decisions.txt", kDecisions);
  ASSERT_EQ(walked.symbol_definitions.size(), 1u);
  const auto& def = definition(index(), "my_decision");
  EXPECT_EQ(def.kind, SymbolKind::Decision);
  EXPECT_EQ(def.inferred_scopes, walked.symbol_definitions[0].inferred_scopes);
  EXPECT_EQ(def.inferred_this, walked.symbol_definitions[0].inferred_this);
  EXPECT_FALSE(def.param_contract.has_value());
}

TEST(BuildSemanticIndexContracts, RegisteredEffectsGetTheirContract) {
  const auto& registry = analysis::param_contracts::registered_param_contracts();
  ASSERT_FALSE(registry.empty());
  const std::string& registered = registry.begin()->first;
  std::vector<ParsedScriptFile> files;
  files.push_back(parse_as("common/scripted_effects/a.txt", registered + " = { add_prestige = 1 }\nunregistered_x = { }"));
  files.push_back(parse_as("common/scripted_triggers/a.txt", registered + " = { always = yes }"));
  const auto index = build_semantic_index(std::move(files));
  ASSERT_EQ(index.symbol_definitions.size(), 3u);
  EXPECT_EQ(index.symbol_definitions[0].param_contract, registry.begin()->second);
  EXPECT_FALSE(index.symbol_definitions[1].param_contract.has_value());
  // Same name, but a trigger: contracts are for effects only.
  EXPECT_FALSE(index.symbol_definitions[2].param_contract.has_value());
}

TEST(BuildSemanticIndexJoin, RenumbersScopesInFileOrderWhateverTheThreadCount) {
  const auto files = fixture_files();
  SemanticIndex one;
  SemanticIndex four;
  tbb::task_arena(1).execute([&] { one = build_semantic_index(std::span<const ParsedScriptFile>(files)); });
  tbb::task_arena(4).execute([&] { four = build_semantic_index(std::span<const ParsedScriptFile>(files)); });
  EXPECT_EQ(one, four);
  // The borrowing and the consuming forms build the same index.
  EXPECT_EQ(one, build_semantic_index(fixture_files()));

  ASSERT_EQ(one.documents.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(one.documents[i].path, files[i].relative_path);
  for (std::size_t id = 0; id < one.scopes.size(); ++id) {
    EXPECT_EQ(one.scopes[id].id, id);
    if (one.scopes[id].parent) EXPECT_LT(*one.scopes[id].parent, id);
  }
  for (const auto& def : one.symbol_definitions) {
    ASSERT_LT(def.scope_id, one.scopes.size());
    EXPECT_EQ(one.scopes[def.scope_id].path, def.path) << def.name;
    EXPECT_EQ(one.scopes[def.scope_id].key, def.name == def.id ? "country_event" : def.name) << def.name;
  }
}

TEST(BuildSemanticIndexJoin, EmptyInputGivesAnEmptyIndex) {
  EXPECT_EQ(build_semantic_index(std::vector<ParsedScriptFile>{}), SemanticIndex{});
}

}  // namespace
}  // namespace kelm::game::eu4::script
