/*
 * Checks how the settings of a test are read, given defaults and expanded into concrete cases. Key
 * and value pairs go through apply_case_setting into a CaseSettings, and apply_to_template copies
 * that onto a TestCase. Tags and times take another path: resolve_tags and resolve_times settle
 * where the values come from, and expand_parametrize builds one case for each combination.
 * Failures come back as text in error(), so the exact wording is part of what is checked here. The
 * tests share no state, because each builds its own settings and template.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

#include "kelm_test/collect/case_settings.h"

namespace kelm_test::collect {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using kelm_annotation::value::AnnotationValue;
using kelm_annotation::value::Choice;
using kelm_annotation::value::GameDate;
using kelm_annotation::value::Identifiers;
using kelm_annotation::value::Tag;
using kelm_annotation::value::Text;
using model::AiMode;
using model::SessionPolicy;
using model::Step;
using model::TestCase;

// The parse result is dereferenced unchecked, so callers must pass a text that parses as a date.
GameDate date(std::string_view text) { return *GameDate::parse(text); }
SourceSpan span() { return SourceSpan{*RelPath::make("tests/t.txt"), {}, {}}; }

// Returns a new case on each call, since apply_to_template changes the case it is given. The name
// "c" and the path give the local id tests/t.txt::c that the expansion tests expect. The content
// id stays empty here and is filled in by assign_content_id or expand_parametrize.
TestCase template_case() {
  return TestCase{
      .node = model::NodeId{"M", *RelPath::make("tests/t.txt"), std::nullopt, model::CaseName::named("c"), {}},
      .content_id = {},
      .origin = span(),
      .start = model::StartPoint{date("1444.11.11"), "SWE"},
  };
}

TEST(ApplyCaseSetting, EachKeyNeedsItsValueKind) {
  CaseSettings settings;
  const std::vector<std::pair<std::string, AnnotationValue>> handled = {
      {"tag", *Tag::parse("SWE")},
      {"name", Text{"slow path"}},
      {"use", Identifiers{"army", "fleet"}},
      {"time", date("1500.1.1")},
      {"ai", Choice{"on"}},
      {"session", Choice{"alone"}},
      {"player", true},
  };
  // A result of true means that the key was taken and its value stored. An error would also fail
  // this comparison, so no separate check for success is needed.
  for (const auto& [key, value] : handled) EXPECT_EQ(apply_case_setting(settings, key, value), true) << key;
  EXPECT_EQ(settings.tag, "SWE");
  EXPECT_EQ(settings.name, "slow path");
  // Must stay an ASSERT, because the next lines dereference the optional. The order of the names
  // is kept: "army" is at index 0 and "fleet" at index 1.
  ASSERT_TRUE(settings.uses.has_value());
  ASSERT_EQ(settings.uses->size(), 2U);
  EXPECT_EQ((*settings.uses)[1].display(), "fleet");
  EXPECT_EQ(settings.time, date("1500.1.1"));
  EXPECT_EQ(settings.ai, AiMode::on);
  EXPECT_EQ(settings.session, SessionPolicy::alone);
  EXPECT_EQ(settings.player, true);

  // Another key, or a setting key with a value of another kind, is the caller's to handle.
  CaseSettings fresh;
  // The first three keys are known but carry the wrong kind of value, such as a Text where tag
  // needs a Tag. The last has a usable value under a key that is not a setting.
  const std::vector<std::pair<std::string, AnnotationValue>> not_handled = {
      {"tag", Text{"SWE"}}, {"time", Text{"1444.11.11"}}, {"player", Choice{"yes"}}, {"fire", *Tag::parse("SWE")}};
  // The result must be a plain false and not an error, which lets the caller try the key elsewhere
  // before it reports anything.
  for (const auto& [key, value] : not_handled) EXPECT_EQ(apply_case_setting(fresh, key, value), false) << key;
}

TEST(ApplyCaseSetting, ChoicesFallBackToTheirDefaults) {
  CaseSettings settings;
  // has_value() says only that no error came back, as a result of false would pass too. The two
  // field checks below show that the choices were really stored.
  ASSERT_TRUE(apply_case_setting(settings, "ai", Choice{"off"}).has_value());
  ASSERT_TRUE(apply_case_setting(settings, "session", Choice{"auto"}).has_value());
  EXPECT_EQ(settings.ai, AiMode::off);
  EXPECT_EQ(settings.session, SessionPolicy::auto_);
}

TEST(ApplyCaseSetting, ValueChecksComeBeforeTheDuplicateCheck) {
  CaseSettings settings;
  ASSERT_TRUE(apply_case_setting(settings, "tag", *Tag::parse("SWE")).has_value());
  // DAN is a valid tag, so the repeat is the one thing wrong. The refused call leaves the first
  // value, SWE, in place.
  EXPECT_EQ(apply_case_setting(settings, "tag", *Tag::parse("DAN")).error(), "duplicate test parameter tag");
  EXPECT_EQ(settings.tag, "SWE");

  ASSERT_TRUE(apply_case_setting(settings, "name", Text{"one"}).has_value());
  // The name is already set to "one", so this call breaks two rules at once: it repeats the key
  // and its value starts with #. The message about the value wins. "two" on the next call is valid
  // and therefore reaches the duplicate check.
  EXPECT_EQ(apply_case_setting(settings, "name", Text{"#two"}).error(),
            R"(test name must contain 1..=128 characters, without control characters, "::", brackets or a leading #)");
  EXPECT_EQ(apply_case_setting(settings, "name", Text{"two"}).error(), "duplicate test parameter name");

  CaseSettings fixtures;
  // One character more than the 128 that a name may have.
  const std::string long_name(129, 'f');
  EXPECT_EQ(apply_case_setting(fixtures, "use", Identifiers{"ok", long_name}).error(),
            "invalid fixture name \"" + long_name + "\"; expected an identifier");
  // One bad name refuses the whole list: "ok" comes first and is valid, yet nothing is stored.
  EXPECT_FALSE(fixtures.uses.has_value());
}

TEST(CaseTemplate, UnwrittenSettingsTakeTheirDefaults) {
  TestCase unset = template_case();
  apply_to_template(CaseSettings{}, unset);
  EXPECT_EQ(unset.ai, AiMode::off);
  // An unwritten session stays empty instead of becoming auto_, so later code can tell "not
  // written" from a written "auto".
  EXPECT_FALSE(unset.session.has_value());
  EXPECT_FALSE(unset.player);
  EXPECT_TRUE(unset.uses.empty());

  CaseSettings settings;
  ASSERT_TRUE(apply_case_setting(settings, "session", Choice{"alone"}).has_value());
  TestCase alone = template_case();
  apply_to_template(settings, alone);
  EXPECT_EQ(alone.session, SessionPolicy::alone);
}

TEST(AdvanceBudget, TotalOfAllAdvanceSteps) {
  auto advances = [](std::vector<std::uint32_t> days) {
    // The leading effect step shows that steps of other kinds add nothing: with 36500 days after
    // it, the total is still exactly on the limit.
    std::vector<Step> steps{Step{Step::Effect{"x = 1"}, span()}};
    for (std::uint32_t d : days) steps.push_back(Step{Step::Advance{d}, span()});
    return steps;
  };
  EXPECT_TRUE(check_advance_budget(advances({36500})).has_value());
  // The limit is inclusive and applies to the sum: 36000 + 500 = 36500 passes. Below, 20000 +
  // 20000 = 40000 fails although each step is within the limit alone.
  EXPECT_TRUE(check_advance_budget(advances({36000, 500})).has_value());
  EXPECT_EQ(check_advance_budget(advances({20000, 20000})).error(), "a case may advance at most 36500 days in total");
  // The sum is wide enough that huge counts cannot wrap back under the budget.
  EXPECT_FALSE(check_advance_budget(advances({4294967295U, 4294967295U})).has_value());
}

TEST(ResolveDimensions, OwnValueOrListButNotBoth) {
  // The first argument is the value written on the test and the second is the list from
  // parametrize. Exactly one of them must be given.
  EXPECT_EQ(resolve_tags(std::nullopt, std::nullopt).error(), "missing required test parameter tag");
  EXPECT_EQ(resolve_tags("SWE", std::vector<std::string>{"DAN"}).error(),
            "tag is given by both the test and parametrize; give it in only one");
  const auto own = resolve_tags("SWE", std::nullopt);
  EXPECT_EQ(own->values, std::vector<std::string>{"SWE"});
  // from_parametrize records the origin of the values. expand_parametrize uses it to decide
  // whether the dimension appears in the case id, so a single own value must not set it.
  EXPECT_FALSE(own->from_parametrize);
  const auto listed = resolve_tags(std::nullopt, std::vector<std::string>{"DAN", "SWE"});
  EXPECT_EQ(listed->values, (std::vector<std::string>{"DAN", "SWE"}));
  EXPECT_TRUE(listed->from_parametrize);

  EXPECT_EQ(resolve_times(std::nullopt, std::nullopt).error(), "missing required test parameter time");
  EXPECT_EQ(resolve_times(date("1444.11.11"), std::vector<GameDate>{date("1500.1.1")}).error(),
            "time is given by both the test and parametrize; give it in only one");
}

// What a reader does with a case that has neither tag nor time: tags first, first error wins.
std::string first_resolution_error(const CaseSettings& settings) {
  auto tags = resolve_tags(settings.tag, std::nullopt);
  if (!tags) return tags.error();
  auto times = resolve_times(settings.time, std::nullopt);
  return times ? "" : times.error();
}

TEST(ResolveDimensions, MissingTagIsReportedBeforeMissingTime) {
  EXPECT_EQ(first_resolution_error(CaseSettings{}), "missing required test parameter tag");
}

// Puts the start beside the local id, so one comparison shows that the tag and date a case runs
// with agree with those in its brackets.
std::vector<std::string> starts_and_params(const std::vector<TestCase>& cases) {
  std::vector<std::string> out;
  for (const TestCase& c : cases) out.push_back(c.start.tag + " " + c.start.date.display() + " " + c.node.local());
  return out;
}

TEST(ExpandParametrize, CombinationsInTimeMajorOrder) {
  const Resolved<std::string> tags{{"SWE", "DAN"}, true};
  const Resolved<GameDate> times{{date("1444.11.11"), date("1500.1.1")}, true};
  // Time is the outer loop and tag the inner one, so both tags come out for 1444.11.11 before
  // either does for 1500.1.1. Each case takes its start from the lists, not from the template.
  const auto cases = expand_parametrize(template_case(), tags, times);
  ASSERT_TRUE(cases.has_value()) << cases.error();
  EXPECT_EQ(starts_and_params(*cases), (std::vector<std::string>{
                                           "SWE 1444.11.11 tests/t.txt::c[tag=SWE,time=1444.11.11]",
                                           "DAN 1444.11.11 tests/t.txt::c[tag=DAN,time=1444.11.11]",
                                           "SWE 1500.1.1 tests/t.txt::c[tag=SWE,time=1500.1.1]",
                                           "DAN 1500.1.1 tests/t.txt::c[tag=DAN,time=1500.1.1]",
                                       }));
  std::set<std::string> ids;
  for (const TestCase& c : *cases) {
    EXPECT_EQ(c.content_id.size(), 64U);
    ids.insert(c.content_id);
  }
  // Four distinct ids for four cases: the tag and the time both have to count towards the content
  // id.
  EXPECT_EQ(ids.size(), 4U);
}

TEST(ExpandParametrize, OnlyListedDimensionsBecomeParams) {
  const auto by_tag =
      expand_parametrize(template_case(), {{"SWE", "DAN"}, true}, {{date("1444.11.11")}, false});
  // The time came from the test itself, so it sets the start but stays out of the brackets.
  EXPECT_EQ(starts_and_params(*by_tag), (std::vector<std::string>{"SWE 1444.11.11 tests/t.txt::c[tag=SWE]",
                                                                  "DAN 1444.11.11 tests/t.txt::c[tag=DAN]"}));
  const auto by_time = expand_parametrize(template_case(), {{"SWE"}, false}, {{date("1500.1.1")}, true});
  // A listed dimension is shown even when its list has one value. The start date also changes from
  // the template's 1444.11.11 to 1500.1.1.
  EXPECT_EQ(starts_and_params(*by_time), (std::vector<std::string>{"SWE 1500.1.1 tests/t.txt::c[time=1500.1.1]"}));

  TestCase plain = template_case();
  plain.assign_content_id();
  // With nothing listed, the expansion gives the template back as one case without params. Its
  // content id equals the one assigned directly, so passing through the expansion does not alter
  // the identity of a plain test.
  const auto single = expand_parametrize(template_case(), {{"SWE"}, false}, {{date("1444.11.11")}, false});
  ASSERT_EQ(single->size(), 1U);
  EXPECT_TRUE((*single)[0].node.params.empty());
  EXPECT_EQ((*single)[0].content_id, plain.content_id);
}

TEST(ExpandParametrize, RefusesRepeatsAndTooManyCombinations) {
  std::vector<std::string> sixteen_tags;
  // Gives A00 to A15. The tags and dates must all differ, or the check for repeats could refuse
  // the lists.
  for (int i = 0; i < 16; ++i) sixteen_tags.push_back(fmt::format("A{:02}", i));
  std::vector<GameDate> seventeen_dates;
  for (int i = 0; i < 17; ++i) seventeen_dates.push_back(GameDate{static_cast<std::int16_t>(1444 + i), 1, 1});
  const std::vector<GameDate> sixteen_dates(seventeen_dates.begin(), seventeen_dates.end() - 1);

  // 16 tags times 16 dates is 256, which is still allowed. One more date gives 16 * 17 = 272 and
  // is refused.
  EXPECT_EQ(expand_parametrize(template_case(), {sixteen_tags, true}, {sixteen_dates, true})->size(), 256U);
  EXPECT_EQ(expand_parametrize(template_case(), {sixteen_tags, true}, {seventeen_dates, true}).error(),
            "parametrize expands to 272 cases, more than the limit of 256; shorten the lists");
  // The two SWE entries have DAN between them, so a repeat is found even when it is not next to
  // the first one.
  EXPECT_EQ(expand_parametrize(template_case(), {{"SWE", "DAN", "SWE"}, true}, {{date("1444.11.11")}, false}).error(),
            "parametrize lists tag SWE twice");
  // Times repeat by their text form; the tag check comes first.
  EXPECT_EQ(expand_parametrize(template_case(), {{"SWE"}, false},
                               {{date("1444.11.11"), date("1500.1.1"), date("1444.11.11")}, true})
                .error(),
            "parametrize lists time 1444.11.11 twice");
  EXPECT_EQ(expand_parametrize(template_case(), {{"SWE", "SWE"}, true}, {{date("1500.1.1"), date("1500.1.1")}, true})
                .error(),
            "parametrize lists tag SWE twice");
}

}  // namespace
}  // namespace kelm_test::collect
