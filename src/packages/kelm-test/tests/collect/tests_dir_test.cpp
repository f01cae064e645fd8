/*
 * Checks how test and fixture blocks in files below the tests directory become cases, fixtures and
 * diagnostics. Most tests are tables: each row puts a block into a one-line script, collects it,
 * and compares the summary of the case or the message of the diagnostic. Many rows break more than
 * one rule, so they also fix the order in which the rules are checked. Lines and columns are
 * tested apart from the messages, in the first and last tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collect_testing.h"

namespace kelm_test::collect {
namespace {

using testing::case_summaries;
using testing::collect_one;
using testing::diagnostic_summaries;

constexpr const char* kExample = R"(fixture = {
    name = at_war_with_denmark
    effect = { set_country_flag = at_war }
    check = { has_country_flag = at_war }
}
test = {
    name = "reform grants flag"
    tag = SWE
    time = 1444.11.11
    use = { at_war_with_denmark }
    effect = { set_country_flag = ready }
    fire = flavor_swe.12
    advance_days = 2
    expect = { has_country_flag = reform_done }
    mark = { slow }
}
)";

TEST(TestsDir, ExampleGivesOneFixtureAndOneCase) {
  const Collection collection = collect_one("tests/x.txt", kExample);
  EXPECT_TRUE(collection.diagnostics.empty());
  ASSERT_EQ(collection.cases.size(), 1U);
  EXPECT_EQ(collection.cases[0].node.display(), "mod::tests/x.txt::reform grants flag");
  // Steps keep the order in which they are written, while marks and uses are listed apart from
  // them.
  EXPECT_EQ(case_summaries(collection),
            (std::vector<std::string>{
                "tests/x.txt::reform grants flag SWE 1444.11.11 [effect set_country_flag = ready, fire flavor_swe.12, "
                "advance 2, expect has_country_flag = reform_done] marks{slow} use{at_war_with_denmark}"}));
  EXPECT_EQ(collection.cases[0].origin.start.line, 6U);
  EXPECT_EQ(collection.cases[0].origin.end.line, 16U);
  EXPECT_EQ(collection.cases[0].steps[1].span.start.line, 12U);  // the fire step's value
  EXPECT_EQ(collection.cases[0].content_id.size(), 64U);

  ASSERT_EQ(collection.fixtures.size(), 1U);
  const Fixture& fixture = collection.fixtures[0];
  EXPECT_EQ(fixture.name.display(), "at_war_with_denmark");
  EXPECT_EQ(fixture.span.start.line, 1U);
  EXPECT_EQ(fixture.span.end.line, 5U);
  EXPECT_TRUE(fixture.uses.empty());
  // Must stay an ASSERT, because the lines below dereference both optionals.
  ASSERT_TRUE(fixture.effect && fixture.check);
  EXPECT_EQ(fixture.effect->text, "set_country_flag = at_war");
  ASSERT_EQ(fixture.check->size(), 1U);
  EXPECT_EQ((*fixture.check)[0].text, "has_country_flag = at_war");
  EXPECT_TRUE(collection.events.empty());
}

struct BlockRow {
  std::string name;
  std::string block;  // the body of one `test = { ... }` statement
  std::string expected;  // the case summary, or the one diagnostic's message
};

// A valid name, tag and time but no step, so a row that uses this has to add a step to become a
// case.
constexpr const char* kStart = "name = t tag = SWE time = 1444.11.11 ";

// Cases and messages go into one list that must hold exactly the expected entry. A row that
// expects a message therefore also proves that the faulty block gives no case, and a row that
// expects a case proves that there is no diagnostic.
void expect_test_blocks(const std::vector<BlockRow>& rows) {
  for (const BlockRow& row : rows) {
    const Collection collection = collect_one("tests/t.txt", "\n  test = { " + row.block + " }\n");
    std::vector<std::string> got = case_summaries(collection);
    for (const auto& d : collection.diagnostics) {
      // On the block's line: at the entry that caused it, or at the block (exact columns are
      // ErrorsPointAtTheEntryThatCausedThem's).
      const std::string summary = testing::diagnostic_summary(d);
      EXPECT_TRUE(summary.starts_with("annotation error 2:") && summary.ends_with(" " + d.message)) << summary;
      got.push_back(d.message);
    }
    EXPECT_EQ(got, std::vector<std::string>{row.expected}) << row.name;
  }
}

TEST(TestsDir, StepsAndSettings) {
  const std::string c = "tests/t.txt::t SWE 1444.11.11 ";
  // The order of checks shows in several rows. A block with neither steps nor a name is reported
  // for its steps. 36501 days fail the range of a single entry, while 20000 + 20000 pass it twice
  // and then fail the total of 36500. Advancing 0 days still counts as a step, so such a block is
  // complete. Marks from several entries are merged without repeats: slow, then war and slow,
  // gives slow,war.
  expect_test_blocks({
      {"steps in written order", std::string(kStart) + "expect = { a = b } fire = x.1",
       c + "[expect a = b, fire x.1]"},
      {"advance_days 0 is a step", std::string(kStart) + "advance_days = 0", c + "[advance 0]"},
      {"steps repeat", std::string(kStart) + "fire = x.1 advance_days = 1 fire = x.2 effect = { a = b }",
       c + "[fire x.1, advance 1, fire x.2, effect a = b]"},
      {"settings", std::string(kStart) + "fire = x.1 session = alone ai = on player = yes use = { f g }",
       c + "[fire x.1] alone ai player use{f,g}"},
      {"marks accumulate", std::string(kStart) + "fire = x.1 mark = { slow } mark = { war slow }",
       c + "[fire x.1] marks{slow,war}"},
      {"comments are skipped", std::string(kStart) + "\n# a remark\n fire = x.1", c + "[fire x.1]"},
      {"missing name", "tag = SWE time = 1444.11.11 fire = x.1", "a test block requires name"},
      {"missing steps before missing name", "tag = SWE time = 1444.11.11",
       "a test needs at least one effect, fire, advance_days or expect step"},
      {"missing tag", "name = t fire = x.1", "missing required test parameter tag"},
      {"duplicate tag", std::string(kStart) + "tag = DAN fire = x.1", "duplicate test parameter tag"},
      {"bad name", "name = \"a::b\" tag = SWE time = 1444.11.11 fire = x.1",
       "test name must contain 1..=128 characters, without control characters, \"::\", brackets or a leading #"},
      {"bad fire", std::string(kStart) + "fire = x.y",
       "fire: invalid event ID \"x.y\"; expected numeric or namespace.numeric"},
      {"bad effect", std::string(kStart) + "effect = yes", "effect: expected a native EU4 block"},
      {"advance past its range", std::string(kStart) + "advance_days = 36501", "advance_days: expected an integer in 0..=36500"},
      {"advance budget", std::string(kStart) + "advance_days = 20000 advance_days = 20000",
       "a case may advance at most 36500 days in total"},
      {"bad mark", std::string(kStart) + "fire = x.1 mark = slow", "mark: expected a block of names, such as { a b }"},
      {"bad tag value", "name = t tag = swe time = 1444.11.11 fire = x.1",
       "tag: tag must be three uppercase ASCII letters/digits, starting with a letter"},
      {"bare value", std::string(kStart) + "fire = x.1 loose", "test blocks contain key = value entries"},
      {"unknown key", std::string(kStart) + "fire = x.1 when = now", "unknown test key when"},
  });
}

TEST(TestsDir, SkipIgnoreAndXfailForms) {
  const std::string c = "tests/t.txt::t SWE 1444.11.11 ";
  const std::string fire = std::string(kStart) + "fire = x.1 ";
  // xfail needs an expect step, so its rows start from this block. The last row uses the one
  // without expect to get the error.
  const std::string checked = std::string(kStart) + "fire = x.1 expect = { a = b } ";
  const std::string checked_case = c + "[fire x.1, expect a = b]";
  // A reason may be quoted or a bare word, and yes stands for no reason. "no" is refused for all
  // three keys with the same message, because leaving the key out already means that. A second
  // skip or xfail is an error, but inside one xfail block the later entry replaces the earlier:
  // reason a then "b" and strict yes then no give xfail(b,lax).
  expect_test_blocks({
      {"skip = yes", fire + "skip = yes", c + "[fire x.1] skip()"},
      {"skip with a quoted reason", fire + "skip = \"needs war\"", c + "[fire x.1] skip(needs war)"},
      {"skip with a bare word", fire + "skip = needs_war", c + "[fire x.1] skip(needs_war)"},
      {"skip = no", fire + "skip = no", "use yes or a reason string; omit the key to not skip"},
      {"skip = { }", fire + "skip = { }", "expected a scalar value"},
      {"skip twice", fire + "skip = yes skip = yes", "duplicate test key skip"},
      {"ignore = yes", fire + "ignore = yes", c + "[fire x.1] ignore()"},
      {"ignore = no", fire + "ignore = no", "use yes or a reason string; omit the key to not skip"},
      {"skip and ignore", fire + "skip = yes ignore = slow", "a test cannot be both skip and ignore"},
      {"xfail = yes", checked + "xfail = yes", checked_case + " xfail(,lax)"},
      {"xfail with a reason", checked + "xfail = known", checked_case + " xfail(known,lax)"},
      {"xfail block strict", checked + "xfail = { strict = yes }", checked_case + " xfail(,strict)"},
      {"xfail block, later entries replace", checked + "xfail = { reason = a strict = yes reason = \"b\" strict = no }",
       checked_case + " xfail(b,lax)"},
      {"xfail empty block", checked + "xfail = { }", checked_case + " xfail(,lax)"},
      {"xfail = no", checked + "xfail = no", "use yes or a reason string; omit the key to not skip"},
      {"xfail unknown entry", checked + "xfail = { because = x }", "xfail accepts reason and strict"},
      {"xfail bare entry", checked + "xfail = { x }", "xfail accepts reason and strict"},
      {"xfail bad strict", checked + "xfail = { strict = maybe }", "expected yes or no"},
      {"xfail bad reason", checked + "xfail = { reason = { } }", "expected a scalar value"},
      {"xfail twice", checked + "xfail = yes xfail = { }", "duplicate test key xfail"},
      {"xfail without expect", fire + "xfail = yes", "xfail requires an expect step; a smoke test has nothing to fail"},
  });
}

TEST(TestsDir, ParametrizeForms) {
  // Tag and time are left out so that each row can choose where they come from. Several rows never
  // give a time at all, yet the parametrize error is the one reported, so mistakes in the entries
  // come before missing parameters.
  const std::string named = "name = p fire = x.1 ";
  // Two parametrize blocks are refused even when one lists tags and the other times, so they are
  // not merged. The repeat is noticed before the value is read: a second "parametrize = yes" is
  // called a duplicate and not a wrong value.
  expect_test_blocks({
      {"no dimension of that name", named + "tag = SWE parametrize = { date = { 1444.11.11 } }",
       "parametrize has no date dimension"},
      {"not a block", named + "parametrize = yes", "parametrize must be a block of tag and time lists"},
      {"twice", named + "parametrize = { tag = { SWE } } parametrize = { time = { 1444.11.11 } }",
       "duplicate test key parametrize"},
      {"twice, refused before its value", named + "parametrize = { tag = { SWE } } parametrize = yes",
       "duplicate test key parametrize"},
      {"a dimension twice", named + "parametrize = { tag = { SWE } tag = { DAN } }",
       "duplicate parametrize dimension tag"},
      {"a bare value", named + "parametrize = { SWE }", "parametrize contains tag and time lists"},
      {"a bad tag", named + "parametrize = { tag = { swe } }",
       "parametrize tag: tag must be three uppercase ASCII letters/digits, starting with a letter"},
      {"a bad time", named + "tag = SWE parametrize = { time = 1444.11.11 }",
       "parametrize time: expected a block of values, such as { a b }"},
      {"dimension also on the block", named + "tag = SWE time = 1444.11.11 parametrize = { tag = { DAN } }",
       "tag is given by both the test and parametrize; give it in only one"},
  });
  // Tags listed, the time written on the block.
  const Collection both = collect_one(
      "tests/t.txt", "test = { name = p fire = x.1 time = 1444.11.11 parametrize = { tag = { SWE DAN } } }");
  // One case per listed tag, in the order of the list. The time is written on the block, so it is
  // missing from the brackets.
  EXPECT_EQ(case_summaries(both), (std::vector<std::string>{"tests/t.txt::p[tag=SWE] SWE 1444.11.11 [fire x.1]",
                                                            "tests/t.txt::p[tag=DAN] DAN 1444.11.11 [fire x.1]"}));
  // An empty parametrize lists nothing, so a second one is not a repeat.
  const Collection empty_first = collect_one(
      "tests/t.txt", "test = { name = p fire = x.1 tag = SWE parametrize = { } parametrize = { time = { 1500.1.1 } } }");
  // The tag comes from the block and the time from the second parametrize, so the brackets name
  // the time alone.
  EXPECT_EQ(case_summaries(empty_first),
            (std::vector<std::string>{"tests/t.txt::p[time=1500.1.1] SWE 1500.1.1 [fire x.1]"}));
}

TEST(TestsDir, TopLevelStatements) {
  // Each wrong statement gives one diagnostic and reading goes on, so the valid test on the last
  // line still becomes a case. The form is checked before the name: "foo = yes" is told to be a
  // block, and "foo = { }" is then refused for its name.
  const Collection collection = collect_one("tests/t.txt",
                                            "# only tests here\n"
                                            "country_event = { id = a.1 hidden = yes is_triggered_only = yes }\n"
                                            "foo = yes\n"
                                            "foo = { }\n"
                                            "  loose\n"
                                            "test = yes\n"
                                            "test = { name = ok tag = SWE time = 1444.11.11 fire = a.1 }\n");
  EXPECT_EQ(diagnostic_summaries(collection),
            (std::vector<std::string>{
                "annotation error 2:1 unexpected country_event; files below tests/ contain test and fixture blocks, "
                "helper events belong below tests/events/",
                "annotation error 3:1 foo must be a block",
                "annotation error 4:1 unexpected foo; files below tests/ contain test and fixture blocks, helper "
                "events belong below tests/events/",
                "annotation error 5:3 expected test = { ... } or fixture = { ... }",
                "annotation error 6:1 test must be a block",
            }));
  EXPECT_EQ(case_summaries(collection), (std::vector<std::string>{"tests/t.txt::ok SWE 1444.11.11 [fire a.1]"}));
  // An event written directly in a tests file is reported and not recorded as a definition.
  EXPECT_TRUE(collection.events.empty());

  // A file with nothing but comments is accepted and simply adds nothing.
  EXPECT_TRUE(collect_one("tests/t.txt", "# nothing\n# at all\n").diagnostics.empty());
}

TEST(TestsDir, FixtureBlocks) {
  struct FixtureRow {
    std::string name;
    std::string block;
    std::string expected;  // "name uses effect? check?" or the diagnostic's message
  };
  // A missing effect and check is reported before a missing name, as the row with an empty block
  // shows. Names must be identifiers of at most 128 characters, so 129 are refused. Names under
  // use follow the identifier rule too, but their error starts with the key.
  const std::vector<FixtureRow> rows = {
      {"effect only", "name = f effect = { a = b }", "f [] effect"},
      {"check and uses", "name = f use = { g h } check = { a = b c = d }", "f [g,h] check2"},
      {"empty", "", "a fixture needs an effect, a check, or both"},
      {"empty with a name", "name = f", "a fixture needs an effect, a check, or both"},
      {"no name", "check = { a = b }", "a fixture requires name"},
      {"name not an identifier", "name = 1abc check = { a = b }", "invalid fixture name \"1abc\"; expected an identifier"},
      {"name too long", "name = " + std::string(129, 'f') + " check = { a = b }",
       "invalid fixture name \"" + std::string(129, 'f') + "\"; expected an identifier"},
      {"name a block", "name = { f } check = { a = b }", "name: expected a scalar value"},
      {"bad use", "name = f use = { g 2h } effect = { a = b }", "use: invalid name \"2h\"; expected an identifier"},
      {"bad check", "name = f check = { }", "check: block must contain native EU4 conditions"},
      {"duplicate key", "name = f effect = { a = b } effect = { c = d }", "duplicate fixture key effect"},
      {"unknown key", "name = f effect = { a = b } tag = SWE", "unknown fixture key tag"},
      {"bare value", "name = f loose effect = { a = b }", "fixture blocks contain key = value entries"},
  };
  for (const FixtureRow& row : rows) {
    const Collection collection = collect_one("tests/f.txt", "fixture = { " + row.block + " }");
    std::vector<std::string> got;
    for (const Fixture& f : collection.fixtures) {
      std::vector<std::string> uses;
      for (const auto& use : f.uses) uses.push_back(use.display());
      // The number after check is the count of its conditions: { a = b c = d } holds two and gives
      // check2, so they are kept apart and not as one text.
      got.push_back(fmt::format("{} [{}]{}{}", f.name.display(), fmt::join(uses, ","), f.effect ? " effect" : "",
                                f.check ? fmt::format(" check{}", f.check->size()) : ""));
    }
    for (const auto& d : collection.diagnostics) got.push_back(d.message);
    EXPECT_EQ(got, std::vector<std::string>{row.expected}) << row.name;
  }
}

// A key that the block cannot take is pointed at on its own line; a block that lacks something
// is pointed at as a whole.
TEST(TestsDir, ErrorsPointAtTheEntryThatCausedThem) {
  struct Row {
    const char* name;
    const char* text;
    std::string display;
  };
  const Row rows[] = {
      {"unknown test key", "test = {\n\tname = t\n\ttag = SWE\n\ttime = 1444.11.11\n\tfire = x.1\n\twhen = now\n}\n",
       "tests/t.txt:6:2: error: unknown test key when"},
      {"unknown fixture key", "fixture = {\n\tname = f\n\teffect = { a = b }\n\ttag = SWE\n}\n",
       "tests/t.txt:4:2: error: unknown fixture key tag"},
      {"missing steps", "test = {\n\tname = t\n\ttag = SWE\n\ttime = 1444.11.11\n}\n",
       "tests/t.txt:1:1: error: a test needs at least one effect, fire, advance_days or expect step"},
  };
  for (const Row& row : rows) {
    const Collection collection = collect_one("tests/t.txt", row.text);
    // Must stay an ASSERT, because the next line reads the first diagnostic.
    ASSERT_EQ(collection.diagnostics.size(), 1u) << row.name;
    // Compares the full display text, which also fixes the path, the position and the severity in
    // the form a user reads.
    EXPECT_EQ(collection.diagnostics[0].display(), row.display) << row.name;
  }
}

}  // namespace
}  // namespace kelm_test::collect
