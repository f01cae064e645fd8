/*
 * Checks the catalogue of names built into the game's script language and the membership tests
 * over it, which ignore ASCII case. The catalogue exists in two forms: sorted lists that keep the
 * original spelling, and lowercase sets that answer lookups, so a query is folded before it is
 * compared. One group of tests reads the loaded catalogue through catalog() and the list
 * accessors, and compares it with the compiled rule pack. The rest feed small JSON texts to
 * read_builtin_catalog, whose result goes on to index_builtin_catalog for sorting and removal of
 * duplicates.
 */
#include "kelm/game/eu4/base/builtin/builtin_catalog.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/reference/recognition.h"

#include <algorithm>
#include <set>
#include <cstdlib>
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
  EXPECT_EQ(builtin_effect_names().size(), 559u);
  EXPECT_EQ(builtin_scope_changer_names().size(), 19u);
  EXPECT_EQ(builtin_iterator_names().size(), 118u);
  EXPECT_EQ(builtin_special_block_names().size(), 13u);
  // RELIGION/religion and OWNER/owner collapse in the lowercase sets.
  EXPECT_EQ(c.trigger_set.size(), 940u);
  EXPECT_EQ(c.effect_set.size(), 559u);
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
      // A stored capital could never be found, because lookups lowercase the query first.
      EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) << name;
    }
  }
  for (auto list : {reserved_keywords(), contextual_keywords(), alias_keywords(), builtin_trigger_names(),
                    builtin_effect_names(), builtin_scope_changer_names(), builtin_iterator_names(),
                    builtin_special_block_names()}) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // Finds duplicates only because the list is sorted, which puts equal names side by side.
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  }
}

// Every trigger and effect the built-in rules name is a built-in symbol or keyword of the
// catalogue, so that a use of one is never taken for a call of a scripted one. The exceptions
// are the rules' entries for the base game's own scripted triggers and effects (some of a later
// game version), which the index resolves as definitions, and the rules' any-scope-link entry.
TEST(BuiltinCatalog, KnowsEveryTriggerAndEffectOfTheBuiltInRules) {
  // Used in both directions: these names may be unknown to the catalogue, and the loop at the end
  // demands that they are not built-in keywords. A name that becomes a built-in must therefore
  // leave this list.
  const std::set<std::string> scripted_in_base_game = {
      "BYZ_enough_pronoia_slots", "BYZ_reached_pronia_slot_limit", "GER_unlock_reform_based_on_culture",
      "INC_every_part_of_route", "INC_has_any_provinces_to_colonize_with_trigger",
      "add_accepted_culture_or_dip_power_stated", "add_country_modifier_for_age", "add_inflation_scaled_to_trade",
      "add_latest_building", "add_years_of_trade_income", "allow_baseline_invite_scholar",
      "block_estate_removing_reforms", "bribe_effect_scaling_with_estate_loyalty", "complex_dynamic_effect",
      "complex_dynamic_effect_without_alternative", "count_won_battles_and_reward_at_end",
      "country_event_with_effect_insight", "country_event_with_insight", "country_event_with_option_insight",
      "create_units_of_type", "create_units_of_type_in_province", "disable_estate_action", "distribute_development",
      "enable_estate_action", "european_trade_node_scope", "every_trunk_road_province_trigger",
      "faction_in_power_effect", "for", "for_every_level_of_advisor_do", "for_variable_amount",
      "give_estate_land_share_gigantic", "give_estate_land_share_init",
      "has_any_active_incomplete_idea_group_of_category", "has_completed_idea_group_of_category",
      "has_unlocked_government_reform", "issue_effect_scaling_with_estate_influence",
      "kill_advisor_by_category_effect", "num_of_completed_idea_groups_by_category", "num_of_issues_passed",
      "on_annexed_estate_privileges_effect", "on_culture_demoted_estate_privileges_effect",
      "on_culture_promoted_estate_privileges_effect", "on_harmonized_religion_estate_privileges_effect",
      "on_loan_repaid_estate_privileges_effect", "on_primary_culture_changed_privileges_effect",
      "on_province_culture_converted_estate_privilges_effect", "on_province_owner_change_estate_privileges_effect",
      "on_religion_change_estate_privileges_effect", "on_secondary_religion_change_estate_privileges_effect",
      "on_trade_good_changed_estate_privileges_effect", "ottoman_power_struggle_effect",
      "re_add_loyalty_from_seized_land", "scaling_with_influence_privilege_tooltip",
      "scaling_with_loyalty_privilege_tooltip", "select_biggest_country_of_scope_type",
      "show_points_needed_for_livionian_government_of_category", "simple_dynamic_effect",
      "simple_dynamic_effect_without_alternative", "spawn_rebels_seize_land_switch",
      "take_estate_land_share_massive", "take_estate_land_share_small", "transfer_treasury",
      "unblock_estate_removing_reforms", "unlock_decision", "unlock_estate", "unlock_estate_privilege",
      "unlock_merc_company", "update_entire_culture", "upgrade_building"};
  const auto& c = catalog();
  const auto keyword = [&](std::string_view name) {
    return contains_name(c.reserved_keyword_set, name) || contains_name(c.contextual_keyword_set, name) ||
           contains_name(c.alias_keyword_set, name);
  };
  // Passes names of ASCII letters, digits, underscore and dot, so an alias with a colon or angle
  // bracket is left out of the comparison.
  const auto plain = [](std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char ch) {
      return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '.';
    });
  };
  using Kind = kelm::game::schema::compile::CompiledAliasCategory::Kind;
  std::size_t compared = 0;
  // Collects the misses instead of failing at the first, so one run lists them all, sorted and
  // without repeats.
  std::set<std::string> unknown;
  for (const auto& alias : kelm::game::eu4::cwt::rule_pack()->query->pack().aliases) {
    const Kind kind = alias.category.kind;
    if ((kind != Kind::Trigger && kind != Kind::Effect) || !plain(alias.name)) continue;
    ++compared;
    if (alias.name == "scope_field" || scripted_in_base_game.contains(alias.name)) continue;
    if (!kelm::game::eu4::script::reference::is_builtin_keyword(alias.name) && !keyword(alias.name)) unknown.insert(alias.name);
  }
  // Guards against an empty success: with few or no aliases compared, unknown would be empty as
  // well.
  EXPECT_GT(compared, 1500u);
  EXPECT_EQ(unknown, std::set<std::string>{});
  for (const std::string& name : scripted_in_base_game) {
    EXPECT_FALSE(kelm::game::eu4::script::reference::is_builtin_keyword(name)) << name << " would hide the base game's definition";
  }
}

TEST(BuiltinCatalog, CapitalisedNamesComeFirst) {
  const auto triggers = builtin_trigger_names();
  // Bytes of capitals are below those of lowercase letters, so the three capitalised triggers
  // precede absolutism, the first lowercase one.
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
  // Whole names are compared: a trailing space or a missing last letter gives false, and so does
  // the empty name. In the accented effect the E is folded, but two more bytes follow, so it
  // differs from add_prestige. The \xB0 escape ends at the S because S is no hex digit; a letter
  // from A to F there would be read as part of it.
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
  // Needs both ranges in the same byte order, which the sortedness test above checks. It compares
  // exact spelling, unlike the membership tests.
  std::set_intersection(builtin_trigger_names().begin(), builtin_trigger_names().end(),
                        builtin_effect_names().begin(), builtin_effect_names().end(),
                        std::inserter(both, both.end()));
  // Six again, so a seventh shared name would fail here and has to be added to the loop above.
  EXPECT_EQ(both.size(), 6u);
  // Game-only candidates that are also built-ins when case is ignored.
  for (const char* name : {"capital_scope", "owner"}) EXPECT_TRUE(is_builtin_scope_changer(name) && is_game_only_candidate(name));
  EXPECT_TRUE(is_builtin_iterator("any_owned_province") && is_game_only_candidate("any_owned_province"));
  for (const char* name : {"happened", "possible", "provinces_to_highlight"}) {
    EXPECT_TRUE(is_builtin_special_block(name) && is_game_only_candidate(name)) << name;
  }
  // The name flag matches through the trigger FLAG: the only pair that collapses in the trigger
  // set is RELIGION and religion, so no lowercase flag is listed.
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
  // An empty set must answer false both for a name already in lowercase and for one that has to be
  // folded.
  EXPECT_FALSE(contains_name(NameSet{}, "if"));
  EXPECT_FALSE(contains_name(NameSet{}, "IF"));
  // The builder lowercases its input, which keeps the sets fit for contains_name.
  EXPECT_EQ(name_set(std::vector<std::string>{"Foo", "BAR"}), (NameSet{"foo", "bar"}));
}

// Runs in a fresh child process, where the catalogue is not loaded yet.
void first_use_from_many_threads_and_exit() {
  // Sized before any thread starts, so each thread writes its own element and nothing is
  // reallocated.
  std::vector<const BuiltinCatalogIndex*> seen(16);
  // Holds int rather than bool: vector<bool> packs several flags into one word, and threads
  // writing neighbouring ones would race.
  std::vector<int> answers(seen.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Takes i by value because the loop changes it while threads run; the vectors are shared by
    // reference and outlive the threads, which are joined below.
    threads.emplace_back([&, i] {
      answers[i] = is_builtin_trigger("always") ? 1 : 0;
      seen[i] = &catalog();
    });
  }
  // Joining comes before the comparison, since it makes the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // A different address would mean a second catalogue object; the exit code carries the verdict
    // to the parent process.
    if (seen[i] != seen[0] || answers[i] != 1) std::exit(1);
  }
  std::exit(0);
}

TEST(BuiltinCatalog, ConcurrentFirstUseSeesOneCatalogue) {
  // This style starts the test program again for the child. A plain fork would inherit a catalogue
  // already loaded by earlier tests, and the first use would go unexercised.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(first_use_from_many_threads_and_exit(), ::testing::ExitedWithCode(0), "");
}

TEST(ReadBuiltinCatalog, MissingListsReadAsEmpty) {
  // The effects come as b, a, b and are indexed as a, b. The unknown keys version, x and notes are
  // ignored, and the absent trigger list gives an empty set rather than an error.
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
  // Lists may be left out, but base_scopes and both of its fields may not. A repeated known field
  // is refused at each level shown: top, base_scopes and inside an entry. The last case is valid
  // JSON whose root is an array, not an object.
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
    // Must stop here on success, since error() may be called only when no value is held.
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_NE(read.error().find(c.error_part), std::string::npos) << read.error();
  }
  // Repeated keys that are not catalogue fields keep the later value.
  EXPECT_TRUE(read_builtin_catalog(R"({"version": 1, "version": 2, "base_scopes": {"country": "c", "province": "p"}})")
                  .has_value());
}

}  // namespace
}  // namespace kelm::game::eu4::base::builtin
