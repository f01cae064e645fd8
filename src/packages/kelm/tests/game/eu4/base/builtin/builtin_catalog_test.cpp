#include "game/eu4/base/builtin/builtin_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace kelm::game::eu4::base::builtin {
namespace {

TEST(BuiltinCatalog, ListSizesAndSetSizes) {
  const auto& c = catalog();
  EXPECT_EQ(reserved_keywords().size(), 10u);
  EXPECT_EQ(contextual_keywords().size(), 35u);
  EXPECT_EQ(alias_keywords().size(), 4u);
  EXPECT_EQ(builtin_trigger_names().size(), 941u);
  EXPECT_EQ(builtin_effect_names().size(), 557u);
  EXPECT_EQ(builtin_scope_changer_names().size(), 14u);
  EXPECT_EQ(builtin_iterator_names().size(), 89u);
  EXPECT_EQ(builtin_special_block_names().size(), 13u);
  // RELIGION/religion and OWNER/owner collapse in the lowercase sets.
  EXPECT_EQ(c.trigger_set.size(), 940u);
  EXPECT_EQ(c.effect_set.size(), 557u);
  EXPECT_EQ(c.game_only_candidate_set.size(), 2234u);
  EXPECT_EQ(c.base_scopes.country, "country");
  EXPECT_EQ(c.base_scopes.province, "province");
}

TEST(BuiltinCatalog, SetsHoldOnlyLowercaseAndListsAreSortedByBytes) {
  const auto& c = catalog();
  for (const NameSet* set : {&c.reserved_keyword_set, &c.contextual_keyword_set, &c.alias_keyword_set,
                             &c.trigger_set, &c.effect_set, &c.scope_changer_set, &c.iterator_set,
                             &c.special_block_set, &c.game_only_candidate_set}) {
    for (const auto& name : *set) {
      EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) << name;
    }
  }
  for (auto list : {reserved_keywords(), contextual_keywords(), alias_keywords(), builtin_trigger_names(),
                    builtin_effect_names(), builtin_scope_changer_names(), builtin_iterator_names(),
                    builtin_special_block_names()}) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  }
}

TEST(BuiltinCatalog, CapitalisedNamesComeFirst) {
  const auto triggers = builtin_trigger_names();
  EXPECT_EQ(std::vector<std::string>(triggers.begin(), triggers.begin() + 4),
            (std::vector<std::string>{"ARGS", "FLAG", "RELIGION", "absolutism"}));
  EXPECT_NE(std::find(triggers.begin(), triggers.end(), "religion"), triggers.end());
  const auto effects = builtin_effect_names();
  EXPECT_EQ(std::vector<std::string>(effects.begin(), effects.begin() + 8),
            (std::vector<std::string>{"Effect", "Name", "SUNm_disease", "SUNm_panama_canal", "SUNm_spain",
                                      "WoC_timurids_5_2", "WoC_timurids_5_2_nomad", "add_absolutism"}));
  EXPECT_EQ(reserved_keywords()[0], "AND");
  EXPECT_EQ(alias_keywords()[3], "THIS");
}

struct MembershipCase {
  bool (*test)(std::string_view);
  const char* name;
  bool expected;
};

TEST(BuiltinCatalog, MembershipIgnoresAsciiCaseOnly) {
  const MembershipCase cases[] = {
      {is_builtin_effect, "add_prestige", true},
      {is_builtin_effect, "ADD_PRESTIGE", true},
      {is_builtin_effect, "Add_Prestige", true},
      {is_builtin_effect, "add_prestige ", false},
      {is_builtin_trigger, "ARGS", true},
      {is_builtin_trigger, "args", true},
      {is_builtin_trigger, "religion", true},
      {is_builtin_trigger, "", false},
      {is_builtin_effect, "", false},
      {is_game_only_candidate, "", false},
      {is_game_only_candidate, "AAC_ideas", true},
      {is_game_only_candidate, "aac_ideas", true},
      {is_game_only_candidate, "event_target:agenda_province", true},
      {is_game_only_candidate, "OWNER", true},
      {is_game_only_candidate, "all_coalition_member", true},  // the unsorted tail
      {is_builtin_scope_changer, "owner", true},
      {is_builtin_scope_changer, "Owner", true},
      {is_builtin_special_block, "visible", true},
      {is_builtin_iterator, "every_country", true},
      {is_builtin_iterator, "every_countr", false},
      // Non-ASCII letters are compared as they are: no Unicode case folding.
      {is_builtin_effect, "add_prestigE\xC3\x89", false},
      {is_builtin_special_block, "VISIBLE", true},
      {is_builtin_special_block, "V\xC4\xB0SIBLE", false},  // U+0130 is not an ASCII capital
  };
  for (const auto& c : cases) EXPECT_EQ(c.test(c.name), c.expected) << c.name;
}

TEST(BuiltinCatalog, NamesInTwoListsAnswerBothTests) {
  for (const char* name : {"adm_power_cost", "dip_power_cost", "holy_order", "mil_power_cost", "native_policy",
                           "support_independence_of"}) {
    EXPECT_TRUE(is_builtin_trigger(name)) << name;
    EXPECT_TRUE(is_builtin_effect(name)) << name;
  }
  std::set<std::string> both;
  std::set_intersection(builtin_trigger_names().begin(), builtin_trigger_names().end(),
                        builtin_effect_names().begin(), builtin_effect_names().end(),
                        std::inserter(both, both.end()));
  EXPECT_EQ(both.size(), 6u);
  // Game-only candidates that are also built-ins when case is ignored.
  for (const char* name : {"capital_scope", "owner"}) EXPECT_TRUE(is_builtin_scope_changer(name) && is_game_only_candidate(name));
  EXPECT_TRUE(is_builtin_iterator("any_owned_province") && is_game_only_candidate("any_owned_province"));
  for (const char* name : {"happened", "possible", "provinces_to_highlight"}) {
    EXPECT_TRUE(is_builtin_special_block(name) && is_game_only_candidate(name)) << name;
  }
  for (const char* name : {"consort_adm", "consort_dip", "consort_mil", "flag", "heir_adm", "heir_dip", "heir_mil"}) {
    EXPECT_TRUE(is_builtin_trigger(name) && is_game_only_candidate(name)) << name;
  }
}

TEST(BuiltinCatalog, KeywordSetsAnswerThroughContainsName) {
  const auto& c = catalog();
  EXPECT_TRUE(contains_name(c.reserved_keyword_set, "if"));
  EXPECT_TRUE(contains_name(c.reserved_keyword_set, "LIMIT"));
  EXPECT_TRUE(contains_name(c.reserved_keyword_set, "and"));  // AND is stored lowercased
  EXPECT_TRUE(contains_name(c.contextual_keyword_set, "Option"));
  EXPECT_TRUE(contains_name(c.alias_keyword_set, "root"));
  EXPECT_FALSE(contains_name(NameSet{}, "if"));
  EXPECT_FALSE(contains_name(NameSet{}, "IF"));
  EXPECT_EQ(name_set(std::vector<std::string>{"Foo", "BAR"}), (NameSet{"foo", "bar"}));
}

TEST(BuiltinCatalog, ConcurrentFirstUseSeesOneCatalogue) {
  std::vector<const BuiltinCatalogIndex*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &catalog();
      EXPECT_TRUE(is_builtin_trigger("always"));
    });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(ReadBuiltinCatalog, MissingListsReadAsEmpty) {
  auto read = read_builtin_catalog(R"({"version": 7, "base_scopes": {"country": "c", "province": "p", "x": 1},
                                      "builtin_effects": [{"name": "b", "notes": ["n"]}, {"name": "a"}, {"name": "b"}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  const auto index = index_builtin_catalog(std::move(*read));
  EXPECT_TRUE(index.trigger_names.empty());
  EXPECT_FALSE(contains_name(index.trigger_set, "a"));
  EXPECT_EQ(index.effect_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(index.base_scopes.country, "c");
  EXPECT_EQ(index.base_scopes.province, "p");
}

TEST(ReadBuiltinCatalog, RefusesBadDocuments) {
  const struct {
    const char* text;
    const char* error_part;
  } cases[] = {
      {R"({"builtin_effects": []})", "missing field `base_scopes`"},
      {R"({"base_scopes": {"country": "c"}})", "missing field `province`"},
      {R"({"base_scopes": {"country": "c", "province": "p"}, "builtin_effects": [{"scopes": []}]})",
       "missing field `name` at /builtin_effects/0"},
      {R"({"base_scopes": {"country": "c", "province": "p"}, "builtin_effects": [{"name": "a", "name": "b"}]})",
       "duplicate field `name`"},
      {R"({"base_scopes": {"country": "c", "province": "p"}, "alias_keywords": [], "alias_keywords": []})",
       "duplicate field `alias_keywords`"},
      {R"({"base_scopes": {"country": "c", "country": "d", "province": "p"}})", "duplicate field `country`"},
      {R"({"base_scopes": {"country": "c", "province": "p"}, "builtin_effects": ["a"]})", "invalid type"},
      {R"({"base_scopes": {"country": 1, "province": "p"}})", "invalid type"},
      {R"({"base_scopes": {"country": "c", "province": "p"}} trailing)", "parse error"},
      {R"([])", "invalid type"},
  };
  for (const auto& c : cases) {
    auto read = read_builtin_catalog(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
  }
  // Repeated keys that are not catalogue fields keep the later value.
  EXPECT_TRUE(read_builtin_catalog(R"({"version": 1, "version": 2, "base_scopes": {"country": "c", "province": "p"}})")
                  .has_value());
}

}  // namespace
}  // namespace kelm::game::eu4::base::builtin
