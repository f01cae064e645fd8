// The scope type, flag reference and localisation rules of the visibility analysis on small
// playsets indexed by the real builder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/finding_render.h"
#include "check/index_fixture.h"
#include "kelm/game/eu4/analysis/flag_reference_rule.h"
#include "kelm/game/eu4/analysis/localisation_rules.h"
#include "kelm/game/eu4/analysis/scope_type_rules.h"

namespace kelm::game::eu4::analysis {
namespace {

using testing::FixtureFile;
using testing::index_fixture;
using testing::render_findings;
using testing::RuleCase;
using testing::run_rule_cases;

std::string event_with(std::string_view immediate) {
  return "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n" + std::string(immediate) + "\n  }\n}\n";
}

TEST(ScopeTypeRules, ScopeTypeMismatch) {
  // Scope ids count blocks in file order from the root at 0. In the mission, utr_column is 1, the
  // mission 2, trigger 3, effect 4, the country_event block 5 and frisia_area 6, the id expected.
  // In the province event KAR switches to a country, so its flag test is accepted, while NOT keeps
  // the province of its trigger and is reported as scope 4.
  const std::vector<RuleCase> cases = {
      {"a country command in a province scope",
       {{"a", "events/t.txt", event_with("every_owned_province = { add_prestige = 1 }")}},
       {"scope-type-mismatch Advisory/Warning 0.55 a:events/t.txt:5:26 | potential weak type conflict: Province "
        "scope uses add_prestige | scope_id=3"}},
      {"in a country scope", {{"a", "events/t.txt", event_with("add_prestige = 1")}}, {}},
      {"another letter case is not tracked",
       {{"a", "events/t.txt", event_with("every_owned_province = { Add_prestige = 1 }")}},
       {}},
      {"a family with a dynamic scope",
       {{"a", "common/scripted_effects/x.txt", "e = { every_owned_province = { add_prestige = 1 } }\n"}},
       {}},
      // A mission named after the area it asks for is still the country's.
      {"the effect and trigger of a mission named like an area",
       {{"a", "missions/m.txt",
         "utr_column = {\n  slot = 1\n  utr_unite_frisia_area = {\n    trigger = { has_country_flag = f }\n"
         "    effect = {\n      add_prestige = 20\n      country_event = { id = t.1 }\n"
         "      frisia_area = { add_prestige = 1 }\n    }\n  }\n}\n"}},
       {"scope-type-mismatch Advisory/Warning 0.55 a:missions/m.txt:8:23 | potential weak type conflict: Province "
        "scope uses add_prestige | scope_id=6"}},
      {"a tag in a province event's trigger",
       {{"a", "events/t.txt",
         "province_event = {\n  id = t.6\n  trigger = {\n    owned_by = TUR\n    KAR = { has_country_flag = f }\n"
         "    NOT = { has_country_flag = g }\n  }\n}\n"}},
       {"scope-type-mismatch Advisory/Warning 0.55 a:events/t.txt:6:13 | potential weak type conflict: Province "
        "scope uses has_country_flag | scope_id=4"}},
      {"a saved event target in a province event",
       {{"a", "events/t.txt",
         "province_event = {\n  id = t.16\n  immediate = {\n    event_target:target_HANSA = {\n"
         "      country_event = { id = t.15 }\n    }\n  }\n}\n"}},
       {}},
      {"a saved target named like a region",
       {{"a", "events/t.txt",
         "country_event = {\n  id = t.1\n  option = {\n    else = {\n"
         "      event_target:selected_biggest_country_of_region = { country_event = { id = t.2 } }\n    }\n  }\n}\n"}},
       {}},
  };
  run_rule_cases(cases, check_scope_type_mismatch);
}

TEST(ScopeTypeRules, UnknownScopeType) {
  // The finding names the scope that owner stands in, thing with id 1 below the root, not the one
  // it would open. Inside an event the type is known and a scripted effect's is dynamic, so
  // neither is reported.
  const std::vector<RuleCase> cases = {
      {"owner where nothing fixes the scope",
       {{"a", "common/misc_blocks/x.txt", "thing = {\n  owner = { }\n}\n"}},
       {"unknown-scope-type Advisory/Warning 0.6 a:common/misc_blocks/x.txt:2:3 | unknown-scope path: key=owner in "
        "Unknown scope | scope_id=1"}},
      {"Owner is not tracked", {{"a", "common/misc_blocks/x.txt", "thing = {\n  Owner = { }\n}\n"}}, {}},
      {"owner inside an event", {{"a", "events/t.txt", event_with("owner = { }")}}, {}},
      {"a family with a dynamic scope", {{"a", "common/scripted_effects/x.txt", "e = { owner = { } }\n"}}, {}},
  };
  run_rule_cases(cases, check_unknown_scope_type);
}

const char* const kReadingEffect = "my_effect = { has_country_flag = done_$who$ }\n";

std::string call_event(std::string_view extra = "") {
  return event_with("    my_effect = { who = FRA }\n" + std::string(extra));
}

TEST(FlagReferenceRule, ParameterisedFlags) {
  // The finding stands at the call, not at the template, because the flag name is complete only
  // once who is bound: FRA put into done_$who$ gives done_FRA. Two cases share it, since setting a
  // global flag of the same name does not set the country flag.
  const std::string finding =
      "unresolved-flag-reference Advisory/Warning 0.78 a:events/t.txt:5:5 | flag may be undeclared: "
      "has_country_flag(country) references done_FRA | call my_effect binds who=FRA; template "
      "common/scripted_effects/x.txt:1:15 has has_country_flag = done_$who$; inferred value done_FRA";
  // A set template suppresses findings when its fixed part is long enough: done_$x$ covers
  // done_FRA, whereas a_$x$ is too short to count as a pattern and a_FRA is reported. A value with
  // two placeholders is not followed, even when both are who. conquered_province is known as a
  // country flag without being set, but not as a province flag.
  const std::vector<RuleCase> cases = {
      {"nothing sets the flag",
       {{"a", "common/scripted_effects/x.txt", kReadingEffect}, {"a", "events/t.txt", call_event()}},
       {finding}},
      {"set somewhere in the playset",
       {{"a", "common/scripted_effects/x.txt", kReadingEffect},
        {"a", "events/t.txt", call_event("    set_country_flag = done_FRA")}},
       {}},
      {"set in another flag scope",
       {{"a", "common/scripted_effects/x.txt", kReadingEffect},
        {"a", "events/t.txt", call_event("    set_global_flag = done_FRA")}},
       {finding}},
      {"a set template with a long affix suppresses every call",
       {{"a", "common/scripted_effects/x.txt", std::string(kReadingEffect) + "other = { set_country_flag = done_$x$ }\n"},
        {"a", "events/t.txt", call_event()}},
       {}},
      {"a short affix makes no pattern",
       {{"a", "common/scripted_effects/x.txt",
         "my_effect = { has_country_flag = a_$who$ }\nother = { set_country_flag = a_$x$ }\n"},
        {"a", "events/t.txt", call_event()}},
       {"unresolved-flag-reference Advisory/Warning 0.78 a:events/t.txt:5:5 | flag may be undeclared: "
        "has_country_flag(country) references a_FRA | call my_effect binds who=FRA; template "
        "common/scripted_effects/x.txt:1:15 has has_country_flag = a_$who$; inferred value a_FRA"}},
      {"clr is a read",
       {{"a", "common/scripted_effects/x.txt", "my_effect = { clr_country_flag = x_$who$ }\n"},
        {"a", "events/t.txt", call_event()}},
       {"unresolved-flag-reference Advisory/Warning 0.78 a:events/t.txt:5:5 | flag may be undeclared: "
        "clr_country_flag(country) references x_FRA | call my_effect binds who=FRA; template "
        "common/scripted_effects/x.txt:1:15 has clr_country_flag = x_$who$; inferred value x_FRA"}},
      {"two parameters make no template",
       {{"a", "common/scripted_effects/x.txt", "my_effect = { has_country_flag = a_$who$_$who$ }\n"},
        {"a", "events/t.txt", call_event()}},
       {}},
      {"a built-in country flag",
       {{"a", "common/scripted_effects/x.txt", "my_effect = { has_country_flag = $who$ }\n"},
        {"a", "events/t.txt", event_with("    my_effect = { who = conquered_province }")}},
       {}},
      {"the built-in name in the province flag scope",
       {{"a", "common/scripted_effects/x.txt", "my_effect = { has_province_flag = $who$ }\n"},
        {"a", "events/t.txt", event_with("    my_effect = { who = conquered_province }")}},
       {"unresolved-flag-reference Advisory/Warning 0.78 a:events/t.txt:5:5 | flag may be undeclared: "
        "has_province_flag(province) references conquered_province | call my_effect binds who=conquered_province; "
        "template common/scripted_effects/x.txt:1:15 has has_province_flag = $who$; inferred value "
        "conquered_province"}},
  };
  run_rule_cases(cases, check_flag_references);
}

TEST(FlagReferenceRule, ClassifiesFlagKeys) {
  EXPECT_EQ(classify_flag_key("set_ruler_flag"), (FlagCommand{"ruler", FlagUse::Set}));
  EXPECT_EQ(classify_flag_key("had_heir_flag"), (FlagCommand{"heir", FlagUse::Read}));
  // The word permanent belongs to the command, not to the flag scope, which is plain province. The
  // next two keys show that matching is by whole key and letter case.
  EXPECT_EQ(classify_flag_key("set_permanent_province_flag"), (FlagCommand{"province", FlagUse::Set}));
  EXPECT_EQ(classify_flag_key("Set_country_flag"), std::nullopt);
  EXPECT_EQ(classify_flag_key("set_country_flags"), std::nullopt);
  // A parameter bound twice keeps the later value.
  EXPECT_EQ(parameter_bindings_map({{"a", "1"}, {"a", "2"}}).at("a"), "2");
}

TEST(LocalisationRules, MissingLocalisation) {
  // Builds the one line the rule renders, so a case states just what varies. line_column is passed
  // as ready text such as 5:12.
  const auto missing = [](std::string_view path, std::string_view line_column, std::string_view key,
                          std::string_view value) {
    // value fills two places, the message and the end of the evidence, which is why it is passed
    // on both sides of key.
    return fmt::format("missing-localisation Advisory/Warning 0.68 a:{}:{} | localisation key not found: {} | "
                       "reference field {} = {}",
                       path, line_column, value, key, value);
  };
  const std::vector<RuleCase> cases = {
      {"an undefined desc", {{"a", "events/t.txt", event_with("desc = my_event_desc")}},
       {missing("events/t.txt", "5:1", "desc", "my_event_desc")}},
      {"defined by a localisation file",
       {{"a", "events/t.txt", event_with("desc = my_event_desc")},
        {"a", "localisation/t_l_english.yml", "\xEF\xBB\xBFl_english:\n my_event_desc:0 \"Text\"\n"}},
       {}},
      {"a plain name in an option",
       {{"a", "events/t.txt", event_with("option = { name = my_option_name }")}}, {}},
      {"a key-shaped name in an option",
       {{"a", "events/t.txt", event_with("option = { name = EVTOPTA1001 }")}},
       {missing("events/t.txt", "5:12", "name", "EVTOPTA1001")}},
      {"a key-shaped name outside an option", {{"a", "events/t.txt", event_with("name = EVTOPTA1001")}}, {}},
      {"values that are not keys",
       {{"a", "events/t.txt",
         event_with("title = yes desc = 42 desc = \"[Root.GetName]\" desc = \"$param$\" desc = \"two words\"")}},
       {}},
      {"exempt folders",
       {{"a", "interface/x.txt", "desc = my_key"}, {"a", "gfx/y.txt", "desc = my_key"},
        {"a", "map/z.txt", "desc = my_key"}, {"a", "common/custom_gui/w.txt", "desc = my_key"}},
       {}},
      {"the first folder is compared exactly", {{"a", "Interface/x.txt", "desc = my_key"}},
       {missing("Interface/x.txt", "1:1", "desc", "my_key")}},
  };
  run_rule_cases(cases, check_missing_localisation);
}

TEST(LocalisationRules, DuplicateLocalisation) {
  const std::vector<RuleCase> cases = {
      {"a key twice in one section",
       {{"a", "localisation/t_l_english.yml", "\xEF\xBB\xBFl_english:\n k:0 \"A\"\n k:0 \"B\"\n"}},
       {"duplicate-localisation Advisory/Warning 0.84 a:localisation/t_l_english.yml:3:1 | duplicate localisation "
        "key: k | first defined at line 2, duplicate at line 3"}},
  };
  run_rule_cases(cases, check_duplicate_localisation);
}

TEST(LocalisationRules, ExemptPaths) {
  // Exemption comes from the top folder, from common/custom_gui or from the extension. Extensions
  // match without regard to letter case, as a.GFX and x.Gui show.
  for (const auto* path : {"interface/x.txt", "gfx/y.txt", "map/z.txt", "common/custom_gui/w.txt", "events/a.GFX",
                           "common/x.Gui", "tweakergui_assets/a.txt", "customizable_localization/a.txt"}) {
    EXPECT_TRUE(is_localisation_exempt_path(path)) << path;
  }
  // Near misses: a capital in the folder, gfx as a file name rather than an extension, and
  // common/custom_gui with nothing below it.
  for (const auto* path : {"Interface/x.txt", "events/gfx.txt", "common/custom_gui", "common/x.txt"}) {
    EXPECT_FALSE(is_localisation_exempt_path(path)) << path;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::analysis
