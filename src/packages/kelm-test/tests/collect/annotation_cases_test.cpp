/*
 * Checks how the annotations above an event definition become collected cases, diagnostics and
 * event records. Most tests are tables of rows: each row's text is collected as one file, and the
 * one-line summaries of the result are compared with the expected lists. A case summary gives the
 * node id, the tag, the date, the steps in brackets and then any settings or modifiers. The span
 * test and the event record test look at the collection directly, since the summaries do not show
 * what they check.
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

// One whole line with its newline, so that a row can put annotations before it and further
// definitions after it without shifting the line numbers it expects.
constexpr const char* kEvent = "country_event = { id = a.1 hidden = yes is_triggered_only = yes }\n";
// An argument to be placed inside #test(...), hence without a newline.
constexpr const char* kExpect = "expect = { has_country_flag = done }";

// Both lists are complete and in order: an empty one states that there must be no case, or no
// diagnostic.
struct AnnotationRow {
  std::string name;
  std::string text;
  std::vector<std::string> cases;
  std::vector<std::string> diagnostics;
};

// The path is the same for every row, which is why the expected ids start with events/a.txt. The
// checks do not stop at a failure, so one bad row does not hide the later ones; the row name in
// the message tells them apart.
void expect_annotation_rows(const std::vector<AnnotationRow>& rows) {
  for (const AnnotationRow& row : rows) {
    const Collection collection = collect_one("events/a.txt", row.text);
    EXPECT_EQ(case_summaries(collection), row.cases) << row.name;
    EXPECT_EQ(diagnostic_summaries(collection), row.diagnostics) << row.name;
  }
}

// An ordinal is used up by a named test and by one that fails for want of a tag, so the next
// unnamed test is #1 in both rows. The last row differs: tag = 1 is refused while the annotation
// is being extracted, before counting, and the following test gets #0.
TEST(AnnotationCases, OrdinalsCountEveryTestAnnotationOfTheDefinition) {
  expect_annotation_rows({
      {"two unnamed",
       std::string("#test(tag = SWE, time = 1444.11.11)\n#test(tag = DAN, time = 1444.11.11)\n") + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1]", "events/a.txt::a.1::#1 DAN 1444.11.11 [fire a.1]"},
       {}},
      {"a failing first still takes #0",
       std::string("#test(time = 1444.11.11)\n#test(tag = DAN, time = 1444.11.11)\n") + kEvent,
       {"events/a.txt::a.1::#1 DAN 1444.11.11 [fire a.1]"},
       {"annotation error 1:1 missing required test parameter tag"}},
      {"named then unnamed",
       std::string("#test(name = \"first one\", tag = SWE, time = 1444.11.11)\n#test(tag = SWE, time = 1444.11.11)\n") +
           kEvent,
       {"events/a.txt::a.1::first one SWE 1444.11.11 [fire a.1]", "events/a.txt::a.1::#1 SWE 1444.11.11 [fire a.1]"},
       {}},
      {"counting starts again at the next definition",
       std::string("#test(tag = SWE, time = 1444.11.11)\n") + kEvent + "#test(tag = SWE, time = 1444.11.11)\n" +
           "country_event = { id = a.2 hidden = yes is_triggered_only = yes }\n",
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1]", "events/a.txt::a.2::#0 SWE 1444.11.11 [fire a.2]"},
       {}},
      {"an annotation extraction refuses is not counted",
       std::string("#test(tag = 1, time = 1444.11.11)\n#test(tag = DAN, time = 1444.11.11)\n") + kEvent,
       {"events/a.txt::a.1::#0 DAN 1444.11.11 [fire a.1]"},
       {"annotation error 1:13 tag: tag must be three uppercase ASCII letters/digits, starting with a letter"}},
  });
}

TEST(AnnotationCases, TargetNeedsOneEventId) {
  const std::string test = "#test(tag = SWE, time = 1444.11.11)\n";
  expect_annotation_rows({
      {"two ids", test + "country_event = { id = a.1 id = a.2 hidden = yes is_triggered_only = yes }",
       {},
       {"annotation error 1:1 target event requires exactly one id"}},
      {"id block", test + "country_event = { id = { a.1 } hidden = yes is_triggered_only = yes }",
       {},
       {"annotation error 1:1 target event requires exactly one id"}},
      {"not an event id", test + "country_event = { id = a.b hidden = yes is_triggered_only = yes }",
       {},
       {"annotation error 1:1 invalid event ID \"a.b\"; expected numeric or namespace.numeric"}},
  });
}

// The third row gives expect, advance and effect in that order and still gets effect, fire,
// advance, expect. It also runs over two lines, the second one continued with "#". With neither
// effect nor expect given, firing the event is the only step, which makes a smoke test.
TEST(AnnotationCases, StepsAreEffectFireAdvanceExpectWhateverTheArgumentOrder) {
  const std::string start = "tag = SWE, time = 1444.11.11";
  expect_annotation_rows({
      {"smoke", "#test(" + start + ")\n" + kEvent, {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1]"}, {}},
      {"advance 0 is no step", "#test(" + start + ", advance_days = 0, " + kExpect + ")\n" + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1, expect has_country_flag = done]"},
       {}},
      {"effect comes first",
       std::string("#test(") + kExpect + ", advance_days = 2,\n#  effect = { set_country_flag = ready }, " + start + ")\n" + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [effect set_country_flag = ready, fire a.1, advance 2, expect "
        "has_country_flag = done]"},
       {}},
      {"settings", "#test(" + start + ", session = alone, ai = on, player = yes, use = { war peace })\n" + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1] alone ai player use{war,peace}"},
       {}},
  });
}

TEST(AnnotationCases, StepSpans) {
  const Collection collection = collect_one(
      "events/a.txt", std::string("#test(tag = SWE, time = 1444.11.11, effect = { a = b }, advance_days = 2)\n") + kEvent);
  // Asserted rather than expected, because the lines below index into the list.
  ASSERT_EQ(collection.cases.size(), 1U);
  const auto& steps = collection.cases[0].steps;
  ASSERT_EQ(steps.size(), 3U);
  EXPECT_EQ(steps[0].span.start.column, 46U);  // the effect block's brace
  // The fire step has no argument of its own in the annotation, so its span is that of the event
  // definition.
  EXPECT_EQ(steps[1].span.start, (kelm_annotation::source::SourcePosition{74, 2, 1}));  // the event
  EXPECT_EQ(steps[2].span.start.column, 57U);  // the advance_days argument
  EXPECT_EQ(collection.cases[0].origin.end.column, 74U);  // just after ")"
}

// Errors about a wrong combination are placed at the #test they modify, not at the modifier: 2:1
// below one #xfail line, 3:1 below #skip and #ignore. The first row lacks both tag and time but
// reports the tag alone. In the summaries, xfail(...) shows the reason and then strict or lax,
// with lax where strict is not given.
TEST(AnnotationCases, Modifiers) {
  const std::string test = std::string("#test(tag = SWE, time = 1444.11.11)\n");
  // The xfail rows need an expect block, which the plain text above lacks on purpose.
  const std::string test_expect = std::string("#test(tag = SWE, time = 1444.11.11, ") + kExpect + ")\n";
  expect_annotation_rows({
      {"missing tag, also missing time", std::string("#test(name = x)\n") + kEvent,
       {},
       {"annotation error 1:1 missing required test parameter tag"}},
      {"xfail without expect", "#xfail()\n" + test + kEvent,
       {},
       {"annotation error 2:1 #xfail requires an expect block; a smoke test has nothing to fail"}},
      {"strict xfail", "#xfail(strict = yes)\n" + test_expect + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1, expect has_country_flag = done] xfail(,strict)"},
       {}},
      {"xfail with reason", "#xfail(reason = \"known\")\n" + test_expect + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1, expect has_country_flag = done] xfail(known,lax)"},
       {}},
      {"skip and ignore", "#skip()\n#ignore()\n" + test + kEvent,
       {},
       {"annotation error 3:1 a #test cannot be both #skip and #ignore"}},
      {"skip with reason", "#skip(reason = \"needs war\")\n" + test + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1] skip(needs war)"},
       {}},
      {"ignore without reason", "#ignore()\n" + test + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1] ignore()"},
       {}},
      {"marks held once", "#mark(slow, war, slow)\n" + test + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1] marks{slow,war}"},
       {}},
      {"modifiers apply to their own test only", "#mark(slow)\n" + test + test + kEvent,
       {"events/a.txt::a.1::#0 SWE 1444.11.11 [fire a.1] marks{slow}", "events/a.txt::a.1::#1 SWE 1444.11.11 [fire a.1]"},
       {}},
  });
}

// The tags vary fastest: two tags and two times give SWE and DAN at the first date, then both at
// the second. The suffix in brackets names only what parametrize supplies, so a time given by the
// test stays out of it. A repeated tag refuses the whole test, and DAN gets no case either.
TEST(AnnotationCases, Parametrize) {
  expect_annotation_rows({
      {"tags and times",
       std::string("#parametrize(tag = { SWE DAN }, time = { 1444.11.11 1500.1.1 })\n#test(name = p)\n") + kEvent,
       {"events/a.txt::a.1::p[tag=SWE,time=1444.11.11] SWE 1444.11.11 [fire a.1]",
        "events/a.txt::a.1::p[tag=DAN,time=1444.11.11] DAN 1444.11.11 [fire a.1]",
        "events/a.txt::a.1::p[tag=SWE,time=1500.1.1] SWE 1500.1.1 [fire a.1]",
        "events/a.txt::a.1::p[tag=DAN,time=1500.1.1] DAN 1500.1.1 [fire a.1]"},
       {}},
      {"tags only", std::string("#parametrize(tag = { SWE DAN })\n#test(time = 1444.11.11)\n") + kEvent,
       {"events/a.txt::a.1::#0[tag=SWE] SWE 1444.11.11 [fire a.1]",
        "events/a.txt::a.1::#0[tag=DAN] DAN 1444.11.11 [fire a.1]"},
       {}},
      {"tag in both", std::string("#parametrize(tag = { DAN })\n#test(tag = SWE, time = 1444.11.11)\n") + kEvent,
       {},
       {"annotation error 2:1 tag is given by both the test and parametrize; give it in only one"}},
      {"repeated tag", std::string("#parametrize(tag = { SWE DAN SWE })\n#test(time = 1444.11.11)\n") + kEvent,
       {},
       {"annotation error 2:1 parametrize lists tag SWE twice"}},
  });
}

TEST(AnnotationCases, ExtractionDiagnosticsPassOverWithMappedCodes) {
  expect_annotation_rows({
      {"unknown annotation warns, orphan and nested",
       std::string("#tset(tag = SWE)\n") + kEvent + "country_event = { id = a.2 hidden = yes\n  #test(tag = SWE)\n}\n" +
           "#skip()\n",
       {},
       {"unknown_annotation warning 1:1 #tset(...) is not a known annotation",
        "nested_annotation error 4:3 #test must precede a top-level definition",
        "orphan_annotation error 6:1 #skip has no following definition"}},
      {"malformed, unknown parameter and unsupported target",
       std::string("#skip(maybe)\n#test(foo = 1)\n#test(tag = SWE, time = 1444.11.11)\n") +
           "province_event = { id = a.1 hidden = yes is_triggered_only = yes }\n",
       {},
       {"annotation error 1:7 #skip expects named key=value arguments",
        "annotation error 2:7 unknown #test parameter foo",
        "unsupported_target error 3:1 #test supports country_event, not province_event"}},
  });
}

// Events are recorded whether or not a test stands above them, in file order and with repeated ids
// kept, so a.2 appears twice. The province_event is left out.
TEST(AnnotationCases, EveryCountryEventIsRecorded) {
  const Collection collection = collect_one(
      "events/a.txt", std::string("#test(tag = SWE, time = 1444.11.11)\n") + kEvent +
                          "country_event = { id = a.2 }\nprovince_event = { id = a.3 }\ncountry_event = { id = a.2 }\n");
  std::vector<std::string> events;
  // The flags are joined to the id so that one comparison covers the order, the ids and both
  // flags.
  for (const EventDefinition& event : collection.events)
    events.push_back(fmt::format("{}{}{}", event.id.display(), event.fireable ? " fireable" : "",
                                 event.helper ? " helper" : ""));
  EXPECT_EQ(events, (std::vector<std::string>{"a.1 fireable", "a.2", "a.2"}));
  EXPECT_TRUE(collection.helper_files.empty());
}

}  // namespace
}  // namespace kelm_test::collect
