#include "kelm/game/eu4/script/reference/recognition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../walker/index_render.h"
#include "kelm/game/eu4/script/reference/keyword_tests.h"
#include "kelm/game/eu4/script/walker/schema_seam.h"

namespace kelm::game::eu4::script::reference {
namespace {

using model::semantic::SymbolKind;

// Names of the references of `kind` recorded for a file.
std::vector<std::string> names_of(const model::semantic::SemanticIndex& index, SymbolKind kind) {
  std::vector<std::string> out;
  for (const auto& r : index.symbol_references) {
    if (r.kind == kind) out.push_back(r.name);
  }
  return out;
}

struct TriggerCase {
  const char* body;  // inside the trigger block of an event
  const char* key;
  bool is_call;
};

class ScriptedTriggerExclusions : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(ScriptedTriggerExclusions, KeyIsACallOnlyAfterEveryExclusion) {
  const TriggerCase& c = GetParam();
  const auto index = testing::walk("events/t.txt", std::string("country_event = { id = t.1 trigger = { ") + c.body + " } }");
  const auto names = names_of(index, SymbolKind::ScriptedTrigger);
  const bool found = std::find(names.begin(), names.end(), c.key) != names.end();
  EXPECT_EQ(found, c.is_call) << c.body;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedTriggerExclusions,
    ::testing::Values(TriggerCase{"my_check = yes", "my_check", true},
                      TriggerCase{"my_check = { a = b }", "my_check", true},
                      TriggerCase{"has_country_flag = x", "has_country_flag", false},  // built-in trigger
                      TriggerCase{"add_prestige = 1", "add_prestige", false},          // built-in effect
                      TriggerCase{"limit = { }", "limit", false},                      // reserved
                      TriggerCase{"LIMIT = { }", "LIMIT", false},                      // reserved, in capitals
                      TriggerCase{"from = yes", "from", false},
                      TriggerCase{"condition = yes", "condition", false},
                      TriggerCase{"ROOT = { }", "ROOT", false},  // alias
                      TriggerCase{"$param$ = yes", "$param$", false},
                      TriggerCase{"a$b = yes", "a$b", false},
                      TriggerCase{"a[b = yes", "a[b", false},
                      TriggerCase{"event_target:foo = { }", "event_target:foo", false},
                      TriggerCase{"50 = { }", "50", false},
                      TriggerCase{"150 = { }", "150", false},
                      TriggerCase{"+7 = { }", "+7", false},
                      TriggerCase{"4294967296 = yes", "4294967296", true},  // too large to be a number
                      TriggerCase{"FRA = { }", "FRA", false},               // country tag
                      TriggerCase{"country_event = { id = x }", "country_event", false},
                      TriggerCase{"my_area = { }", "my_area", false},  // geographic group name
                      TriggerCase{"set_variable = { my_check = yes }", "my_check", false},
                      TriggerCase{"check_variable = { x = { my_check = yes } }", "my_check", false},
                      TriggerCase{"OR = { my_check = yes }", "my_check", true}));

TEST(ScriptedTriggerRecognition, NoCallsOutsideConditionsOrInDataBlocksOfEffects) {
  const auto index = testing::walk("events/t.txt",
                                   "my_top = yes\n"
                                   "country_event = { id = t.1 immediate = { my_in_effect = yes "
                                   "my_effect = { my_arg = yes } } }\n");
  EXPECT_THAT(names_of(index, SymbolKind::ScriptedTrigger), ::testing::IsEmpty());
}

TEST(ScriptedTriggerRecognition, MissionBlocksBelowTheFileAreNotCalls) {
  const auto index = testing::walk("missions/m.txt",
                                   "slot = { my_mission = { trigger = { my_check = yes } } }\n"
                                   "OR = { my_direct = yes }\n");
  EXPECT_THAT(names_of(index, SymbolKind::ScriptedTrigger), ::testing::ElementsAre("my_check", "my_direct"));
}

struct EffectCase {
  const char* body;  // inside the immediate block of an event
  bool is_call;
};

class ScriptedEffectExclusions : public ::testing::TestWithParam<EffectCase> {};

TEST_P(ScriptedEffectExclusions, ACallOnlyInEffectContexts) {
  const EffectCase& c = GetParam();
  const auto index = testing::walk("events/t.txt", std::string("country_event = { id = t.1 immediate = { ") + c.body + " } }");
  const auto names = names_of(index, SymbolKind::ScriptedEffect);
  EXPECT_EQ(std::count(names.begin(), names.end(), "my_effect") == 1, c.is_call) << c.body;
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptedEffectExclusions,
                         ::testing::Values(EffectCase{"my_effect = { a = 1 }", true},
                                           EffectCase{"my_effect = yes", true},  // the call without parameters
                                           EffectCase{"my_effect = no", false},
                                           EffectCase{"limit = { my_effect = { a = 1 } }", false},
                                           EffectCase{"set_variable = { my_effect = { a = 1 } }", false},
                                           EffectCase{"every_country = { my_effect = { a = 1 } }", true},
                                           EffectCase{"FRA = { my_effect = { a = 1 } }", true},
                                           EffectCase{"hidden_effect = { my_effect = { } }", true},
                                           EffectCase{"data_block = { my_effect = { a = 1 } }", false}));

struct GameFileCase {
  const char* path;
  const char* text;
  std::vector<std::string> calls;  // the scripted-effect references expected, in file order
};

class ScriptedEffectsInGameFiles : public ::testing::TestWithParam<GameFileCase> {};

// Blocks that the rules describe by named fields can count as effect contexts (one of their
// fields is an effect block, or is named like an effect); the keys the rules list there are data,
// while a call inside a real effect block of theirs is still a call.
TEST_P(ScriptedEffectsInGameFiles, FieldsTheRulesListAreNotCalls) {
  const GameFileCase& c = GetParam();
  const auto file = testing::parse_as(c.path, c.text);
  const auto index = walker::index_script_file(file, {}, walker::embedded_schema_query());
  EXPECT_EQ(names_of(index, SymbolKind::ScriptedEffect), c.calls) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptedEffectsInGameFiles,
    ::testing::Values(
        GameFileCase{"common/tradenodes/00_tradenodes.txt",
                     "wien = { location = 134 outgoing = { name = venice path = { 134 1 } control = { 1.0 2.0 } } }",
                     {}},
        GameFileCase{"map/ambient_object.txt",
                     "type = { type = eagle object = { name = e position = { 1 2 3 } rotation = { 0 45 0 } } }", {}},
        GameFileCase{"history/countries/SIO - Sioux.txt", "federation = { name = sioux members = { SIO PEO } }", {}},
        GameFileCase{"common/great_projects/g.txt",
                     "g = { tier_2 = { region_modifier = { local_tax_modifier = 0.1 } "
                     "on_upgraded = { my_effect = { a = 1 } } } }",
                     {"my_effect"}},
        GameFileCase{"common/government_mechanics/m.txt",
                     "m = { powers = { p = { max = 100 scaled_modifier = { tax = 1 } "
                     "on_max_reached = { my_effect = { a = 1 } } } } }",
                     {"my_effect"}},
        GameFileCase{"common/federation_advancements/f.txt",
                     "f = { effect = { form_federation_nation = { post_effect = { my_effect = { a = 1 } } } } }",
                     {"my_effect"}},
        GameFileCase{"interface/messagetypes.txt", "EMPEROR = { option = yes to_me = { log = yes } }", {}},
        GameFileCase{"events/t.txt", "country_event = { id = t.1 immediate = { my_effect = { a = 1 } } }",
                     {"my_effect"}},
        // `key = yes` that sets a boolean modifier, a tutorial command or an argument of a call.
        GameFileCase{"common/ideas/i.txt",
                     "g = { start = { may_perform_slave_raid = yes } bonus = { no_religion_penalty = yes } "
                     "i1 = { may_explore = yes sea_repair = yes reduced_stab_impacts = yes } }",
                     {}},
        GameFileCase{"events/t.txt",
                     "country_event = { id = t.1 immediate = { add_country_modifier = { name = m } "
                     "my_effect = { culture = c free = yes new_line = yes } my_plain = yes "
                     "add_accepted_culture_or_dip_power = { culture = c new_line = yes } } }",
                     {"my_effect", "my_plain"}},
        GameFileCase{"tutorial/chapter1.txt",
                     "page = { effect = { goto = 236 pauseable = no keep_window_closed = yes "
                     "allow_select_army = yes } }",
                     {}}));

TEST(ScriptedEffectRecognition, ArgumentsAreSortedAndScalarOnesKeepTheirValues) {
  const auto index = testing::walk("events/t.txt",
                                   "country_event = { id = t.1 immediate = { my_effect = {\n"
                                   " target = ROOT amount = 10 amount = 10 amount = 5 list = { a } \"odd key\" = 1 "
                                   "a-b = 2 { item } } } }\n");
  ASSERT_EQ(index.symbol_references.size(), 1u);
  const auto& ref = index.symbol_references[0];
  EXPECT_EQ(ref.kind, SymbolKind::ScriptedEffect);
  EXPECT_THAT(ref.argument_names, ::testing::ElementsAre("amount", "list", "target"));
  using P = std::pair<std::string, std::string>;
  EXPECT_THAT(ref.arguments, ::testing::ElementsAre(P{"amount", "10"}, P{"amount", "5"}, P{"target", "ROOT"}));
  EXPECT_EQ(ref.line, 1u);
  EXPECT_EQ(ref.column, 42u);
}

TEST(EventRecognition, NestedEventsAreReferencedAtTheirKeyWithTheIdAsWritten) {
  const auto index = testing::walk("events/t.txt",
                                   "namespace = ns\n"
                                   "country_event = { id = 1 immediate = {\n"
                                   "  province_event = { id = other.3 }\n"
                                   "  country_event = { id = 4 }\n"
                                   "  country_event = { }\n"
                                   "  country_event = { days = 3 }\n"
                                   "} }\n");
  std::vector<std::string> rendered;
  for (const auto& r : index.symbol_references) rendered.push_back(fmt::format("{}@{}:{}", r.name, r.line, r.column));
  EXPECT_THAT(rendered, ::testing::ElementsAre("other.3@3:3", "4@4:3"));
}

TEST(KeywordTests, ReservedKeysIgnoreCapitalsAndIncludeFromAndCondition) {
  EXPECT_TRUE(is_reserved_key("limit"));
  EXPECT_TRUE(is_reserved_key("LIMIT"));
  EXPECT_TRUE(is_reserved_key("Limit"));
  EXPECT_TRUE(is_reserved_key("option"));  // contextual
  EXPECT_TRUE(is_reserved_key("from"));
  EXPECT_TRUE(is_reserved_key("condition"));
  EXPECT_FALSE(is_reserved_key("my_effect"));
}

TEST(KeywordTests, NameSetStoresLowercaseNames) {
  const std::vector<std::string> names{"Foo", "BAR"};
  const auto set = name_set(names);
  EXPECT_TRUE(set.contains("foo"));
  EXPECT_TRUE(set.contains("bar"));
  EXPECT_FALSE(set.contains("Foo"));
}

TEST(KeywordTests, ParameterKeysAndDecimalKeys) {
  EXPECT_EQ(parameter_key_name("$abc_1$"), "abc_1");
  EXPECT_EQ(parameter_key_name("  $x$ "), "x");
  EXPECT_EQ(parameter_key_name("$$"), std::nullopt);
  EXPECT_EQ(parameter_key_name("$a-b$"), std::nullopt);
  EXPECT_EQ(parameter_key_name("$a"), std::nullopt);
  EXPECT_EQ(decimal_key_value("+15"), 15u);
  EXPECT_EQ(decimal_key_value("4294967295"), 4294967295u);
  EXPECT_EQ(decimal_key_value("4294967296"), std::nullopt);
  EXPECT_EQ(decimal_key_value("+"), std::nullopt);
  EXPECT_EQ(decimal_key_value("-"), std::nullopt);
  EXPECT_EQ(decimal_key_value("-5"), std::nullopt);
  EXPECT_EQ(decimal_key_value("1.5"), std::nullopt);
}

TEST(KeywordTests, SpecialBlocksAndEventScopes) {
  EXPECT_EQ(special_block_kind("possible"), model::semantic::ScopeKind::Trigger);
  EXPECT_EQ(special_block_kind("random_events"), model::semantic::ScopeKind::Block);
  EXPECT_TRUE(event_root_scope("country_event").has_value());
  EXPECT_NE(event_root_scope("country_event"), event_root_scope("province_event"));
  EXPECT_EQ(event_from_scope("province_event"), event_root_scope("country_event"));
  EXPECT_EQ(event_root_scope("news_event"), std::nullopt);
  EXPECT_TRUE(is_decision_container("religion_decisions"));
  EXPECT_FALSE(is_decision_container("my_decisions"));
}

TEST(KeywordTests, ArgumentBlocksAnywhereUpTheChain) {
  const auto index = testing::walk("events/t.txt", "a = { set_variable = { b = { c = { } } } d = { } }");
  // Scopes: 0 root, 1 a, 2 set_variable, 3 b, 4 c, 5 d.
  EXPECT_FALSE(in_argument_block(index.scopes, 1));
  EXPECT_TRUE(in_argument_block(index.scopes, 2));
  EXPECT_TRUE(in_argument_block(index.scopes, 4));
  EXPECT_FALSE(in_argument_block(index.scopes, 5));
  EXPECT_FALSE(in_argument_block(index.scopes, 99));
}

}  // namespace
}  // namespace kelm::game::eu4::script::reference

namespace kelm::game::eu4::script::reference {
namespace {

TEST(ContractParameterNames, EveryNameTheRegisteredContractMentions) {
  EXPECT_EQ(contract_parameter_names("ME_distribute_development"),
            (std::unordered_set<std::string>{"type", "amount", "limit", "tooltip"}));
  EXPECT_EQ(contract_parameter_names("EE_change_variable"),
            (std::unordered_set<std::string>{"which", "add", "subtract", "divide", "multiply"}));
  EXPECT_TRUE(contract_parameter_names("no_such_effect").empty());
}

TEST(ScriptedEffectRecognition, DefinitionsCarryTheRegisteredContract) {
  const auto index = testing::walk("common/scripted_effects/c.txt", "ME_distribute_development = { x = y }\nmine = { }\n");
  ASSERT_EQ(index.symbol_definitions.size(), 2u);
  ASSERT_TRUE(index.symbol_definitions[0].param_contract.has_value());
  EXPECT_EQ(index.symbol_definitions[0].param_contract->required_all, (std::vector<std::string>{"type", "amount"}));
  EXPECT_FALSE(index.symbol_definitions[1].param_contract.has_value());
}

}  // namespace
}  // namespace kelm::game::eu4::script::reference
