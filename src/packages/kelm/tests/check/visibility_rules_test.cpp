// The name-resolution rules of the visibility analysis on small playsets indexed by the real
// builder: same-name definitions, unresolved calls, invisible aliases and unbound parameters.

#include "kelm/game/eu4/analysis/visibility.h"
#include "kelm/game/eu4/analysis/replaced_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/finding_render.h"
#include "check/index_fixture.h"

namespace kelm::game::eu4::analysis {
namespace {

using testing::FixtureFile;
using testing::index_fixture;
using testing::render_findings;
using testing::RuleCase;
using testing::run_rule_cases;

// Ends in a newline, so two copies joined together put the second definition at 2:1.
const char* const kEffectA = "my_effect = { add_prestige = 1 }\n";

// The two rules are run on much the same playsets because they divide them differently: the
// overshadow rule reports a repeat inside one mod as well, the overlap rule just one between mods.
TEST(VisibilityRules, SameNameDefinitions) {
  // The finding stands at the later definition and its evidence lists the group in load order. An
  // effect is located by its key, at column 1, an event by its opening brace: in country_event = {
  // that is column 17, hence 2:17. A file at a path already used takes the earlier file's
  // definitions out of the comparison, and paths match without regard to letter case, so
  // events/me_A.txt replaces events/ME_a.txt.
  const std::vector<RuleCase> overshadow = {
      {"twice in one mod",
       {{"a", "common/scripted_effects/x.txt", std::string(kEffectA) + kEffectA}},
       {"cross-mod-overshadow Strict/Error 1 a:common/scripted_effects/x.txt:2:1 | duplicate definition: "
        "scripted_effect my_effect | a:common/scripted_effects/x.txt:1:1; a:common/scripted_effects/x.txt:2:1"}},
      {"once in each of two mods",
       {{"a", "common/scripted_effects/x.txt", kEffectA}, {"b", "common/scripted_effects/y.txt", kEffectA}},
       {"cross-mod-overshadow Strict/Error 1 b:common/scripted_effects/y.txt:1:1 | duplicate definition: "
        "scripted_effect my_effect | a:common/scripted_effects/x.txt:1:1; b:common/scripted_effects/y.txt:1:1"}},
      {"events are grouped by id, not by the key that opens them",
       {{"a", "events/a.txt", "namespace = t\ncountry_event = { id = t.1 }\ncountry_event = { id = t.2 }\n"},
        {"b", "events/b.txt", "namespace = t\ncountry_event = { id = t.1 }\n"}},
       {"cross-mod-overshadow Strict/Error 1 b:events/b.txt:2:17 | duplicate definition: event t.1 | "
        "a:events/a.txt:2:17; b:events/b.txt:2:17"}},
      {"an effect and a trigger of one name are not grouped",
       {{"a", "common/scripted_effects/x.txt", kEffectA}, {"a", "common/scripted_triggers/x.txt", kEffectA}},
       {}},
      {"a later mod's file at the same path replaces the file: nothing is defined twice",
       {{"a", "common/scripted_effects/x.txt", kEffectA}, {"b", "common/scripted_effects/x.txt", kEffectA}},
       {}},
      {"the same path in another letter case replaces it as well",
       {{"a", "events/ME_a.txt", "namespace = t\ncountry_event = { id = t.1 }\n"},
        {"b", "events/me_A.txt", "namespace = t\ncountry_event = { id = t.1 }\n"}},
       {}},
      {"a replaced file's definitions do not meet those of a third file",
       {{"a", "common/scripted_effects/x.txt", kEffectA},
        {"b", "common/scripted_effects/x.txt", "other_effect = { }\n"},
        {"b", "common/scripted_effects/y.txt", kEffectA}},
       {}},
      {"the replacing file and another file of one name still meet",
       {{"a", "common/scripted_effects/x.txt", kEffectA},
        {"b", "common/scripted_effects/x.txt", kEffectA},
        {"b", "common/scripted_effects/y.txt", kEffectA}},
       {"cross-mod-overshadow Strict/Error 1 b:common/scripted_effects/y.txt:1:1 | duplicate definition: "
        "scripted_effect my_effect | b:common/scripted_effects/x.txt:1:1; b:common/scripted_effects/y.txt:1:1"}},
  };
  run_rule_cases(overshadow, check_cross_mod_overshadow);

  // Evidence here names the mods in load order rather than the places. The two bodies are
  // identical and the pair is still reported, at 0.7.
  const std::vector<RuleCase> overlap = {
      {"twice in one mod", {{"a", "common/scripted_effects/x.txt", std::string(kEffectA) + kEffectA}}, {}},
      {"once in each of two mods",
       {{"a", "common/scripted_effects/x.txt", kEffectA}, {"b", "common/scripted_effects/y.txt", kEffectA}},
       {"mergeable-overlap Advisory/Info 0.7 b:common/scripted_effects/y.txt:1:1 | cross-mod same-name definition "
        "may change resolution target: scripted_effect my_effect | a -> b"}},
      {"a file replaced at the same path",
       {{"a", "common/scripted_effects/x.txt", kEffectA}, {"b", "common/scripted_effects/x.txt", kEffectA}},
       {}},
  };
  run_rule_cases(overlap, check_mergeable_overlap);
}

const char* const kCallingEvent = R"(namespace = t
country_event = {
  id = t.1
  immediate = {
    my_effect = { who = FRA }
  }
}
)";

// Sage_Type is at 3:15. Its capitals matter: an advisor type written sage_type in lower case must
// still answer it.
const char* const kTriggerEvent = "namespace = t\ncountry_event = {\n  trigger = { Sage_Type = 2 }\n  id = t.1\n}\n";

// Holds three calls that can be unresolved: banking at 5:9, colonial_cuba as a trigger at 6:9 and
// colonial_cuba as an effect at 8:16. A case that defines one of the two names is left with the
// findings for the other.
const char* const kColonyMission = R"(spa_column = {
  slot = 1
  spa_discover_cuba = {
    trigger = {
        banking = 100
        colonial_cuba = { has_discovered = ROOT }
    }
    effect = { colonial_cuba = { add_claim = ROOT } }
  }
}
)";

// run_rule_cases takes a function of the index alone, so this fixes the second argument. With a
// null vanilla index there is no fallback, and a missing name is plainly unresolved.
RuleFindings unresolved_without_vanilla(const model::semantic::SemanticIndex& index) {
  return check_unresolved_call_targets(index, nullptr);
}

TEST(VisibilityRules, UnresolvedCallTargets) {
  // Shared by several cases and by the last check of this test, where a vanilla index of the wrong
  // kind must change nothing.
  const std::string unresolved_effect =
      "unresolved-call-target Strict/Error 0.95 a:events/t.txt:5:5 | unresolved call: scripted_effect my_effect | -";
  const std::vector<RuleCase> cases = {
      {"no definition", {{"a", "events/t.txt", kCallingEvent}}, {unresolved_effect}},
      {"defined as an effect", {{"a", "events/t.txt", kCallingEvent}, {"a", "common/scripted_effects/x.txt", kEffectA}}, {}},
      {"defined only as a trigger resolves across kinds",
       {{"a", "events/t.txt", kCallingEvent}, {"b", "common/scripted_triggers/x.txt", "my_effect = { always = yes }\n"}},
       {}},
      {"the same call twice at one place is reported once",
       {{"a", "events/t.txt",
         "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = {\n    my_effect = { who = FRA } my_effect = { who = FRA }\n  }\n}\n"}},
       {"unresolved-call-target Strict/Error 0.95 a:events/t.txt:5:31 | unresolved call: scripted_effect my_effect | -",
        unresolved_effect}},
      {"a parameterised name is never tested",
       {{"a", "common/scripted_effects/x.txt", "outer = { $inner$ = { who = FRA } }\n"}},
       {}},
      {"an event call without its event",
       {{"a", "events/t.txt", "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = { country_event = { id = t.9 } }\n}\n"}},
       {"unresolved-call-target Strict/Error 0.95 a:events/t.txt:4:17 | unresolved call: event t.9 | -"}},
      {"a trigger call without a definition",
       {{"a", "events/t.txt", kTriggerEvent}},
       {"unresolved-call-target Strict/Error 0.95 a:events/t.txt:3:15 | unresolved call: scripted_trigger Sage_Type | -"}},
      {"a trigger named like an advisor type in another letter case",
       {{"a", "events/t.txt", kTriggerEvent}, {"b", "common/advisortypes/x.txt", "sage_type = { monarch_power = ADM }\n"}},
       {}},
      // Another mod's names the game reads without any script: a dependent mod's walk does not
      // see them, the resolution does.
      {"an institution's progress trigger",
       {{"a", "missions/m.txt", kColonyMission}, {"b", "common/institutions/x.txt", "banking = { history = { } }\n"}},
       {"unresolved-call-target Strict/Error 0.95 a:missions/m.txt:6:9 | unresolved call: scripted_trigger "
        "colonial_cuba | -",
        "unresolved-call-target Strict/Error 0.95 a:missions/m.txt:8:16 | unresolved call: scripted_effect "
        "colonial_cuba | -"}},
      {"a colonial region as a scope, in a trigger and in an effect",
       {{"a", "missions/m.txt", kColonyMission},
        {"b", "common/colonial_regions/x.txt", "colonial_cuba = { provinces = { 484 } }\n"}},
       {"unresolved-call-target Strict/Error 0.95 a:missions/m.txt:5:9 | unresolved call: scripted_trigger banking | -"}},
      {"a colonial region of the mod's own is a scope of its walk",
       {{"a", "missions/m.txt", kColonyMission},
        {"a", "common/colonial_regions/x.txt", "colonial_cuba = { provinces = { 484 } }\n"},
        {"a", "common/institutions/x.txt", "banking = { history = { } }\n"}},
       {}},
      {"an event call by its dotted suffix",
       {{"a", "events/t.txt", "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = { country_event = { id = t.1 } }\n}\n"}},
       {}},
  };
  run_rule_cases(cases, unresolved_without_vanilla);

  // As a check reads a playset: what a file replaced at its path defined answers no call, and
  // the replaced file's own calls are not reported.
  const std::vector<RuleCase> replaced = {
      {"defined only in a file a later mod replaces",
       {{"a", "common/scripted_effects/x.txt", kEffectA},
        {"b", "common/scripted_effects/x.txt", "other_effect = { }\n"},
        {"b", "events/t.txt", kCallingEvent}},
       {"unresolved-call-target Strict/Error 0.95 b:events/t.txt:5:5 | unresolved call: scripted_effect my_effect | -"}},
      {"a call in a replaced file",
       {{"a", "events/t.txt", kCallingEvent}, {"b", "events/t.txt", "namespace = t\n"}},
       {}},
  };
  run_rule_cases(replaced, [](const model::semantic::SemanticIndex& index) {
    // The index arrives const and drop_replaced_file_records edits what it is given, so a copy is
    // trimmed. This has to happen before the check: mod a's my_effect must be gone when b's call
    // is looked up, and so must the calls of a replaced file.
    model::semantic::SemanticIndex loaded = index;
    drop_replaced_file_records(loaded);
    return check_unresolved_call_targets(loaded, nullptr);
  });

  const auto index = index_fixture({{"a", "events/t.txt", kCallingEvent}});
  // Vanilla names are stored by kind. A hit turns the same call at 5:5 from unresolved-call-target
  // into stale-vanilla-fallback; it stays strict at 0.95, because the call then depends on a
  // vanilla file being there.
  const VanillaSymbolIndex vanilla = {{SymbolKind::ScriptedEffect, {"my_effect"}}};
  EXPECT_THAT(render_findings(check_unresolved_call_targets(index, &vanilla).strict),
              ::testing::ElementsAre("stale-vanilla-fallback Strict/Error 0.95 a:events/t.txt:5:5 | stale vanilla "
                                     "fallback: scripted_effect my_effect | reference_kind=scripted_effect "
                                     "reference_name=my_effect rationale=resolves to vanilla symbol; would break if "
                                     "vanilla file is removed"));
  // Unlike definitions in the index, a vanilla name does not answer across kinds: my_effect as a
  // trigger leaves the effect call unresolved.
  const VanillaSymbolIndex other_kind = {{SymbolKind::ScriptedTrigger, {"my_effect"}}};
  EXPECT_THAT(render_findings(check_unresolved_call_targets(index, &other_kind).strict),
              ::testing::ElementsAre(unresolved_effect));
}

// A merged file's calls against what else the merged mod loads: answered by either side's
// definitions, across the two scripted kinds, or by a name the game knows without one.
TEST(VisibilityRules, UnresolvedCallsAgainstAnotherIndex) {
  // own holds the merged mod's files with the calls to test, workspace what is loaded beside them.
  // unresolved lists call names in the order they are returned.
  struct Case {
    const char* name;
    std::vector<FixtureFile> own;
    std::vector<FixtureFile> workspace;
    std::vector<std::string> unresolved;
  };
  const std::vector<Case> cases = {
      {"defined nowhere", {{"m", "events/t.txt", kCallingEvent}}, {}, {"my_effect"}},
      {"defined in the other index", {{"m", "events/t.txt", kCallingEvent}}, {{"b", "common/scripted_effects/x.txt", kEffectA}}, {}},
      {"defined beside the call", {{"m", "events/t.txt", kCallingEvent}, {"m", "common/scripted_effects/x.txt", kEffectA}}, {}, {}},
      {"a trigger of the other kind",
       {{"m", "events/t.txt", kCallingEvent}},
       {{"b", "common/scripted_triggers/x.txt", "my_effect = { always = yes }\n"}},
       {}},
      {"an advisor type the other index holds",
       {{"m", "events/t.txt", kTriggerEvent}},
       {{"b", "common/advisortypes/x.txt", "sage_type = { monarch_power = ADM }\n"}},
       {}},
      {"a parameterised name", {{"m", "common/scripted_effects/x.txt", "outer = { $inner$ = { who = FRA } }\n"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both indexes are kept in locals, since the calls come back as pointers; the names are copied
    // out for the comparison.
    const auto own = index_fixture(c.own);
    const auto workspace = index_fixture(c.workspace);
    std::vector<std::string> names;
    for (const auto* call : unresolved_calls_against(own, workspace)) names.push_back(call->name);
    EXPECT_EQ(names, c.unresolved);
  }
}

TEST(VisibilityRules, InvisibleScopeAliases) {
  // FROM without a provider is an advisory note at 0.3, while a missing ROOT, tested below, is a
  // strict error at 0.9. ROOT in the first case is silent because the file root provides it, and
  // the event of the second case provides FROM as well. scope_id=1 is the block thing that holds
  // the alias.
  const std::vector<RuleCase> cases = {
      // Every file root provides THIS and ROOT.
      {"FROM with no provider",
       {{"a", "common/misc_blocks/x.txt", "thing = {\n  ROOT = { }\n  FROM = { }\n}\n"}},
       {"invisible-scope-alias Advisory/Info 0.3 a:common/misc_blocks/x.txt:3:3 | invisible alias reference: FROM | "
        "scope_id=1"}},
      {"provided by the enclosing event",
       {{"a", "events/t.txt", "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = { ROOT = { } FROM = { } }\n}\n"}},
       {}},
      {"a family with a dynamic scope", {{"a", "common/scripted_effects/x.txt", "e = { ROOT = { } }\n"}}, {}},
  };
  run_rule_cases(cases, check_invisible_scope_aliases);

  // A chain that provides no ROOT (the builder always gives a file root one) is a strict error.
  model::semantic::SemanticIndex bare;
  // Built by hand with no provided aliases on either scope, so going up the chain from 1 to its
  // parent 0 finds no ROOT.
  bare.scopes.push_back({.id = 0, .mod_id = "a", .path = "events/x.txt"});
  bare.scopes.push_back({.id = 1, .parent = 0, .mod_id = "a", .path = "events/x.txt"});
  // This usage and the next are equal in alias, place and scope, and together give one finding.
  bare.alias_usages.push_back({.alias = "ROOT", .mod_id = "a", .path = "events/x.txt", .line = 2, .column = 3, .scope_id = 1});
  bare.alias_usages.push_back({.alias = "ROOT", .mod_id = "a", .path = "events/x.txt", .line = 2, .column = 3, .scope_id = 1});
  // No scope has the id 7. The usage is still reported, so a failed scope lookup counts as having
  // no provider.
  bare.alias_usages.push_back({.alias = "ROOT", .mod_id = "a", .path = "events/x.txt", .line = 3, .column = 3, .scope_id = 7});
  EXPECT_THAT(render_findings(check_invisible_scope_aliases(bare).strict),
              ::testing::ElementsAre("invisible-scope-alias Strict/Error 0.9 a:events/x.txt:2:3 | invisible alias "
                                     "reference: ROOT | scope_id=1",
                                     "invisible-scope-alias Strict/Error 0.9 a:events/x.txt:3:3 | invisible alias "
                                     "reference: ROOT | scope_id=7"));
}

TEST(VisibilityRules, MissingEffectParameters) {
  // a is required. b is read only inside the [[b] ... ] block, which applies when b is given, so
  // leaving it out is no error.
  const std::string effect = "my_effect = { add_prestige = $a$ [[b] add_stability = $b$ ] }\n";
  // The sample event passes who and nothing else. That leaves a unbound, and the finding at the
  // call, 5:5, names a but not b; the surplus who is not reported. With $a|1$ the value 1 is used
  // when a is not given.
  const std::vector<RuleCase> cases = {
      {"neither given",
       {{"a", "common/scripted_effects/x.txt", effect}, {"a", "events/t.txt", kCallingEvent}},
       {"missing-effect-parameter Strict/Error 0.88 a:events/t.txt:5:5 | unbound parameter: my_effect missing a | "
        "definition location common/scripted_effects/x.txt:1"}},
      {"the required one given",
       {{"a", "common/scripted_effects/x.txt", effect},
        {"a", "events/t.txt", "namespace = t\ncountry_event = {\n  id = t.1\n  immediate = { my_effect = { a = 1 } }\n}\n"}},
       {}},
      {"a fallback default makes a parameter optional",
       {{"a", "common/scripted_effects/x.txt", "my_effect = { add_prestige = $a|1$ }\n"},
        {"a", "events/t.txt", kCallingEvent}},
       {}},
  };
  run_rule_cases(cases, check_missing_effect_parameters);
}

TEST(VisibilityRules, AnalysisRunsEveryRuleInOrder) {
  const auto index = index_fixture({{"a", "events/t.txt", kCallingEvent}});
  const auto findings = analyze_visibility(index);
  // Stops before strict[0] is read from an empty list. The sample event breaks one strict rule, so
  // a second finding would mean that another rule fired on it.
  ASSERT_EQ(findings.strict.size(), 1U);
  EXPECT_EQ(findings.strict[0].rule_id, "unresolved-call-target");
  const VanillaSymbolIndex empty;
  // An empty vanilla index, though not null, holds no name to fall back on and so yields the same
  // strict findings as the call without one.
  EXPECT_EQ(analyze_visibility_with_vanilla_index(index, &empty).strict, findings.strict);
}

TEST(VisibilityRules, PlainTokenValue) {
  // Surrounding space is trimmed, including the no-break space C2 A0, and an empty text gives no
  // value. Letters outside ASCII, inner spaces and the signs $, [ and @ are refused. A colon is
  // allowed in itself, as A-b:c_1 shows; the prefixes event_target: and trigger_value: are what
  // rules the other two out.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  my_key.1  ", "my_key.1"}, {"", std::nullopt},        {"two words", std::nullopt},
      {"a$p$", std::nullopt},       {"[Root.GetName]", std::nullopt}, {"@value", std::nullopt},
      {"event_target:x", std::nullopt}, {"trigger_value:x", std::nullopt}, {"caf\xC3\xA9", std::nullopt},
      {"a\xC2\xA0", "a"},          {"A-b:c_1", "A-b:c_1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(plain_token_value(text), expected) << text;
}

}  // namespace
}  // namespace kelm::game::eu4::analysis
