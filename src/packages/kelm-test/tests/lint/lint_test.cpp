/*
 * Checks what lint reports about expanded cases and what it learns of their reach. Compact helpers
 * build cases, events and name sets, and a table compares the findings and the analysis of each
 * case as text. The analysis gathers the countries a script names, whether it touches global state
 * and the first construct whose effect cannot be told. Further tests cover which findings can be
 * bypassed and the names that the default context holds.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm_test/lint/lint.h"

namespace kelm_test::lint {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using kelm_annotation::value::EventId;
using kelm_annotation::value::NativeBlock;

// The line number is the only part that the expected texts show, so each kind of block gets its
// own to tell findings apart.
SourceSpan line(std::uint64_t number) { return SourceSpan{*RelPath::make("tests/t.txt"), {0, number, 1}, {0, number, 2}}; }

// Steps written compactly: "effect:<script>" (line 2), "fire:<id>" (line 3), "expect:<script>" (line 4).
model::Step step(std::string_view text) {
  // Splits at the first colon only, so a script may contain further ones.
  const auto colon = text.find(':');
  const std::string kind(text.substr(0, colon));
  const std::string rest(text.substr(colon + 1));
  if (kind == "effect") return model::Step{model::Step::Effect{rest}, line(2)};
  if (kind == "fire") return model::Step{model::Step::Fire{*EventId::parse(rest)}, line(3)};
  // Any kind other than effect or fire ends up here, so a misspelt kind is read as a condition.
  return model::Step{model::Step::Expect{{NativeBlock{rest, line(4)}}}, line(4)};
}

plan::ExpandedCase expanded(std::vector<std::string> steps, std::vector<collect::Fixture> fixtures = {}) {
  model::TestCase c{.node = model::NodeId{"mod", *RelPath::make("tests/t.txt"), std::nullopt, model::CaseName::named("c"), {}},
                    .content_id = {},
                    .origin = line(1),
                    .start = model::StartPoint{{1444, 11, 11}, "SWE"}};
  for (const std::string& s : steps) c.steps.push_back(step(s));
  // The index is always 0; a test with several cases has to number the others itself.
  return plan::ExpandedCase{std::move(c), std::move(fixtures), 0};
}

collect::EventDefinition event(std::string id, std::string body, bool fireable) {
  return collect::EventDefinition{*EventId::parse(id), line(9), std::move(body), fireable, false};
}

// The first two sets, known tags and known events, are absent, which turns those checks off.
// "both" and "if" stand in both name sets, so they are accepted in effects and conditions alike.
LintContext names_context() {
  return LintContext{std::nullopt, std::nullopt,
                     std::set<std::string>{"add_prestige", "set_country_flag", "set_global_flag", "both", "if"},
                     std::set<std::string>{"has_country_flag", "is_year", "both", "if"}};
}

// Gives, for example, "{FRA,SWE} global unknown(...)". The doubled braces in the format print
// literal ones, and the last two parts appear only when set.
std::string analysis_text(const StaticAnalysis& a) {
  return fmt::format("{{{}}}{}{}", fmt::join(a.countries, ","), a.global_state ? " global" : "",
                     a.unknown_effect ? " unknown(" + *a.unknown_effect + ")" : "");
}

// Reads the start line of each finding, so it suits only findings that have a span.
std::vector<std::string> diagnostic_texts(const std::vector<diagnostic::Diagnostic>& diagnostics) {
  std::vector<std::string> out;
  for (const auto& d : diagnostics)
    out.push_back(fmt::format("{} {}{} {}", diagnostic::code_name(d.code), d.span->start.line,
                              d.bypassable ? " bypassable" : "", d.message));
  return out;
}

struct LintRow {
  std::string name;
  plan::ExpandedCase expanded;
  std::vector<collect::EventDefinition> events;
  LintContext context;
  std::vector<std::string> diagnostics;
  std::string analysis;
};

TEST(Lint, CasesAndTheirAnalyses) {
  const collect::Fixture ready{*model::FixtureName::make("ready"), line(7), {},
                               NativeBlock{"is_year = 1500", line(5)}, std::vector{NativeBlock{"add_prestige = 1", line(6)}}};
  // Two fired-event rows need care. In the fired body only trigger, immediate, option and after
  // are read, so DAN and TUR are not found, and POL from the earlier definition is gone. An event
  // that cannot be fired is not read at all, so FRA is absent. An absent name set means no
  // verdict: has_country_flag passes when triggers are unknown. The last row fixes the order as
  // tag, fired events, effects, conditions, with the fixture before the case, although its steps
  // are written the other way round.
  const std::vector<LintRow> rows = {
      {"no steps", expanded({}), {}, names_context(), {}, "{SWE}"},
      {"uncollected event", expanded({"fire:x.9"}), {}, LintContext{},
       {"unsupported_target 3 bypassable cannot verify that x.9 is hidden and triggered-only; it was not collected"},
       "{SWE} unknown(fires x.9, whose body was not collected)"},
      {"uncollected but known event", expanded({"fire:x.9"}), {},
       LintContext{std::nullopt, std::set<std::string>{"x.9"}, std::nullopt, std::nullopt},
       {"unsupported_target 3 bypassable cannot verify that x.9 is hidden and triggered-only; it was not collected"},
       "{SWE} unknown(fires x.9, whose body was not collected)"},
      {"undefined event", expanded({"fire:x.9"}), {},
       LintContext{std::nullopt, std::set<std::string>{"x.1"}, std::nullopt, std::nullopt},
       {"unknown_event 3 bypassable event x.9 is not defined"},
       "{SWE} unknown(fires x.9, whose body was not collected)"},
      {"event that cannot be fired", expanded({"fire:x.1"}), {event("x.1", "option = { FRA = { } }", false)}, LintContext{},
       {"unsupported_target 3 x.1 must declare hidden = yes and is_triggered_only = yes to be fired"},
       "{SWE}"},
      {"fired body: its four parts only, the later definition wins",
       expanded({"fire:x.1"}),
       {event("x.1", "option = { POL = yes }", true),
        event("x.1",
              "desc = { DAN = yes } trigger = { FRA = yes } immediate = { set_global_flag = a }\n"
              "option = { every_country = { } } after = { random_country = { } } mean_time_to_happen = { TUR = yes }",
              true)},
       names_context(), {}, "{FRA,SWE} global unknown(every_country = { ... } may change scope or reach other countries)"},
      {"trigger at the top of an effect, once per key, not when nested",
       expanded({"effect:has_country_flag = a is_year = 1 if = { has_country_flag = b } both = yes"}), {},
       names_context(),
       {"trigger_as_effect 2 bypassable has_country_flag is a trigger, but this block runs effects",
        "trigger_as_effect 2 bypassable is_year is a trigger, but this block runs effects"},
       "{SWE}"},
      {"effect in a condition", expanded({"expect:add_prestige = 1"}), {}, names_context(),
       {"effect_as_trigger 4 bypassable add_prestige is an effect, but this block is a condition"}, "{SWE}"},
      {"unknown names and one set missing", expanded({"effect:has_country_flag = a unknown_thing = 1"}), {},
       LintContext{std::nullopt, std::nullopt, std::set<std::string>{"add_prestige"}, std::nullopt}, {}, "{SWE}"},
      {"a country scope", expanded({"effect:FRA = { add_prestige = 1 DAN = { x = 1 } }"}), {}, names_context(), {},
       "{DAN,FRA,SWE}"},
      {"first unknown scope stays",
       expanded({"effect:every_country = { POL = yes } random_owned_province = { }"}), {}, names_context(), {},
       "{SWE} unknown(every_country = { ... } may change scope or reach other countries)"},
      {"NOT and AND are logic, not countries", expanded({"expect:NOT = { AND = { TUR = yes } OR = AND } NOR = { x = NOT }"}),
       {}, names_context(), {}, "{NOR,SWE,TUR}"},
      {"values and items name countries", expanded({"effect:x = \"POL\" y = 12 z = yes HAB"}), {}, LintContext{}, {},
       "{HAB,POL,SWE}"},
      {"a bare block", expanded({"effect:{ FRA = yes }"}), {}, LintContext{}, {},
       "{SWE} unknown( = { ... } may change scope or reach other countries)"},
      {"deep global flag", expanded({"effect:if = { limit = { NOT = { has_global_flag = b } } }"}), {}, LintContext{}, {},
       "{SWE} global"},
      {"unknown start country and the order of findings",
       expanded({"expect:add_prestige = 1", "effect:is_year = 1", "fire:x.9"}, {ready}), {},
       LintContext{std::set<std::string>{"DAN"}, std::nullopt, names_context().effect_names,
                   names_context().trigger_names},
       {"unknown_tag 1 bypassable country SWE is not defined by the mod or base game",
        "unsupported_target 3 bypassable cannot verify that x.9 is hidden and triggered-only; it was not collected",
        "trigger_as_effect 5 bypassable is_year is a trigger, but this block runs effects",
        "trigger_as_effect 2 bypassable is_year is a trigger, but this block runs effects",
        "effect_as_trigger 6 bypassable add_prestige is an effect, but this block is a condition",
        "effect_as_trigger 4 bypassable add_prestige is an effect, but this block is a condition"},
       "{SWE} unknown(fires x.9, whose body was not collected)"},
  };
  for (const LintRow& row : rows) {
    plan::Expansion expansion;
    expansion.cases.push_back(row.expanded);
    expansion.events = row.events;
    const LintOutcome outcome = lint(expansion, row.context);
    EXPECT_EQ(diagnostic_texts(outcome.diagnostics), row.diagnostics) << row.name;
    // Must hold before the lookup below, which throws when there is no analysis.
    ASSERT_EQ(outcome.analyses.size(), 1U) << row.name;
    EXPECT_EQ(analysis_text(outcome.analyses.at(0)), row.analysis) << row.name;
  }
}

// A collected event that lacks the needed declarations blocks the run even when the user runs
// anyway. One that was not collected is merely unverified, so that finding can be bypassed.
TEST(Lint, NotFireableCannotBeBypassed) {
  plan::Expansion expansion;
  expansion.cases.push_back(expanded({"fire:x.1"}));
  expansion.cases.push_back(expanded({"fire:x.2"}));
  // The helper numbers each case 0; the second needs its own index for two separate analyses to
  // come back.
  expansion.cases[1].index = 1;
  expansion.events.push_back(event("x.1", "", false));
  const LintOutcome not_fireable = lint(expansion, LintContext{});
  ASSERT_EQ(not_fireable.diagnostics.size(), 2U);
  EXPECT_TRUE(diagnostic::blocks_run({not_fireable.diagnostics[0]}, true));
  EXPECT_FALSE(diagnostic::blocks_run({not_fireable.diagnostics[1]}, true));
  EXPECT_EQ(not_fireable.analyses.size(), 2U);
}

// Called without arguments, the builder knows no tags or events and leaves both unset, which means
// unchecked rather than empty. Only the built-in effect and trigger names are filled in.
TEST(LintContext, BuiltInNamesWithTheSharedListsInBoth) {
  const LintContext context = build_lint_context();
  EXPECT_FALSE(context.known_tags.has_value());
  EXPECT_FALSE(context.known_events.has_value());
  // Stops the test if either set is absent, because the lines below look inside both.
  ASSERT_TRUE(context.effect_names && context.trigger_names);
  EXPECT_TRUE(context.effect_names->contains("add_prestige"));
  EXPECT_FALSE(context.trigger_names->contains("add_prestige"));
  EXPECT_TRUE(context.trigger_names->contains("has_country_flag"));
  EXPECT_FALSE(context.effect_names->contains("has_country_flag"));
  const auto& catalog = kelm::game::eu4::base::builtin::catalog();
  // These three lists hold names usable in effects and conditions alike, so each name has to be in
  // both sets; otherwise lint would report it in one of the two places.
  for (const auto* names : {&catalog.scope_changer_names, &catalog.iterator_names, &catalog.special_block_names}) {
    // An empty list would make the loop below pass without checking anything.
    EXPECT_FALSE(names->empty());
    for (const std::string& name : *names) {
      EXPECT_TRUE(context.effect_names->contains(name)) << name;
      EXPECT_TRUE(context.trigger_names->contains(name)) << name;
    }
  }
}

}  // namespace
}  // namespace kelm_test::lint
