/*
 * Builds Report values in memory from case results and not-run entries, then checks the counts,
 * the exit code and the JUnit XML derived from them. The small builder functions fill in fixed
 * defaults, so a test spells out only what it is about. junit_report is shared by two tests: one
 * compares the whole document character by character, the other hands the same text to xmllint.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kelm_test/report/report.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_test::report {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using Kind = model::CaseStatus::Kind;

// The path is dereferenced unchecked, so it must be one that RelPath::make accepts. With the
// defaults, a case named "a" appears in the XML as events/a.txt::flavor.1::a, without the mod
// name.
model::NodeId node(std::string name, std::string path = "events/a.txt") {
  return model::NodeId{"mod", *RelPath::make(path), "flavor.1", model::CaseName::named(std::move(name)), {}};
}

// wall_ms stands for the time of the whole session, so results that share a session should be
// given the same value; the summary counts it once per session.
model::CaseResult result(std::string name, model::CaseStatus status, std::string session = "s0",
                         std::uint64_t wall_ms = 1000) {
  return model::CaseResult{.index = 0,
                           .node = node(std::move(name)),
                           .content_id = {},
                           .origin = SourceSpan{*RelPath::make("events/a.txt"), {}, {}},
                           .start = {},
                           .status = status,
                           .session = std::move(session),
                           .timing = {.wall_ms = wall_ms}};
}

plan::NotRun not_run(std::string name, plan::NotRunReason::Kind kind, std::optional<std::string> message = {}) {
  return plan::NotRun{node(std::move(name)), SourceSpan{*RelPath::make("events/a.txt"), {}, {}}, {kind, message}};
}

Report report(std::vector<model::CaseResult> results, std::vector<plan::NotRun> entries = {}) {
  return Report{*model::RunId::parse("run1"), std::move(results), std::move(entries), {}};
}

TEST(Report, SummaryAndExitCode) {
  struct Row {
    std::string name;
    Report report;
    Summary summary;
    int exit;
  };
  // Sets a single counter through a pointer to member and leaves the rest as a default Summary has
  // them, so a row also fails when a case is counted under a second heading.
  const auto only = [](std::uint64_t Summary::*field, std::uint64_t n) {
    Summary s;
    s.*field = n;
    return s;
  };
  // These rows hold a real result, which brings the 1000 ms of its session with it. Not-run
  // entries add no time, so the other rows expect none.
  Summary xpassed = only(&Summary::xpassed, 1);
  xpassed.wall_ms = 1000;
  // A run whose cases were all deselected exits with 1, like an empty run, while a skipped case is
  // enough for 0. The last two rows expect the same summary and differ only in the exit code, so
  // strictness has to be read from the results and not from the counts.
  for (const Row& row : std::vector<Row>{
           {"only_deselected", report({}, {not_run("a", plan::NotRunReason::Kind::deselected)}),
            only(&Summary::deselected, 1), 1},
           {"only_skipped", report({}, {not_run("a", plan::NotRunReason::Kind::skipped)}), only(&Summary::skipped, 1), 0},
           {"nothing", report({}), Summary{}, 1},
           {"x_passed", report({result("a", model::CaseStatus::x_passed(false))}), xpassed, 0},
           {"x_passed_strict", report({result("a", model::CaseStatus::x_passed(true))}), xpassed, 1}}) {
    EXPECT_EQ(row.report.summary(), row.summary) << row.name;
    EXPECT_EQ(row.report.exit_code(), row.exit) << row.name;
  }
}

TEST(Report, EachSessionsWallTimeCountsOnce) {
  // Session s0 appears three times with 9000 ms and s1 once with 4000 ms. The total is 9000 + 4000
  // = 13000, where adding up every result would give 31000.
  const Report r = report({result("a", Kind::passed, "s0", 9000), result("b", Kind::smoke, "s0", 9000),
                           result("c", Kind::failed, "s1", 4000), result("d", Kind::passed, "s0", 9000)});
  const Summary s = r.summary();
  EXPECT_EQ(s.wall_ms, 13000u);
  // Only a and d count as passed; the smoke case b is kept out of this counter.
  EXPECT_EQ(s.passed, 2u);
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(r.exit_code(), 1);
  const std::string junit = r.to_junit();
  EXPECT_NE(junit.find(R"(tests="4" failures="1" errors="0" skipped="0" time="13.000">)"), std::string::npos);
  // Each test case still shows the full time of its session, so the times of the cases do not add
  // up to the time of the suite.
  EXPECT_NE(junit.find(R"(name="events/a.txt::flavor.1::c" time="4.000">)"), std::string::npos);
  EXPECT_NE(junit.find(R"(name="events/a.txt::flavor.1::d" time="9.000">)"), std::string::npos);
}

TEST(Report, XmlEscape) {
  EXPECT_EQ(xml_escape(R"(a<b>&"c"'d)"), "a&lt;b&gt;&amp;&quot;c&quot;'d");
  // An ampersand is escaped even where it already begins an entity, so escaping a text twice
  // changes it twice. Callers must pass raw text.
  EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
}

// Covers each kind of XML body in one report. Six of the seven entries are written, because the
// deselected one is left out. The time is 12500 for s0, 7 once for the two cases of s1, and 0 for
// s2, which gives 12.507 seconds.
Report junit_report() {
  model::CaseResult error = result("broken", Kind::runtime_error, "s0", 12500);
  error.notes = {"runner timed out after 300 seconds"};
  model::CaseResult failure = result("wrong <one>", Kind::failed, "s1", 7);
  // The first failure has a span and is printed with path, line and column ("events/a.txt:3:5
  // expect.1.0: ..."); the second has none and starts directly with its label.
  failure.failures = {{"expect.1.0", SourceSpan{*RelPath::make("events/a.txt"), {10, 3, 5}, {20, 3, 15}},
                       R"(condition is false & "odd" <x>)"},
                      {"scope", std::nullopt, "the case did not run in its declared country"}};
  failure.notes = {"a note"};
  return report({error, failure, result("fine", Kind::passed, "s1", 7),
                 result("strict", model::CaseStatus::x_passed(true), "s2", 0)},
                {not_run("skip me", plan::NotRunReason::Kind::skipped, "not \"now\""),
                 not_run("gone", plan::NotRunReason::Kind::deselected),
                 not_run("later", plan::NotRunReason::Kind::ignored)});
}

TEST(Report, JunitDocument) {
  // The comparison is exact, so attribute order and line breaks count. Line breaks sit in ordinary
  // literals between the raw ones, since a raw literal would keep \n as two characters. The strict
  // unexpected pass is the second of the two failures, and skipped="2" is the skipped entry plus
  // the ignored one.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      R"(<testsuites><testsuite name="kelm" tests="6" failures="2" errors="1" skipped="2" time="12.507">)"
      "\n"
      R"(<testcase classname="events/a.txt" name="events/a.txt::flavor.1::broken" time="12.500">)"
      R"(<error message="RuntimeError">runner timed out after 300 seconds</error></testcase>)"
      "\n"
      R"(<testcase classname="events/a.txt" name="events/a.txt::flavor.1::wrong &lt;one&gt;" time="0.007">)"
      R"(<failure message="Failed">events/a.txt:3:5 expect.1.0: condition is false &amp; &quot;odd&quot; &lt;x&gt;)"
      "\nscope: the case did not run in its declared country\na note</failure></testcase>\n"
      R"(<testcase classname="events/a.txt" name="events/a.txt::flavor.1::fine" time="0.007"></testcase>)"
      "\n"
      R"(<testcase classname="events/a.txt" name="events/a.txt::flavor.1::strict" time="0.000">)"
      R"(<failure message="XPassed { strict: true }"></failure></testcase>)"
      "\n"
      R"(<testcase classname="events/a.txt" name="events/a.txt::flavor.1::skip me"><skipped message="not &quot;now&quot;"/></testcase>)"
      "\n"
      R"(<testcase classname="events/a.txt" name="events/a.txt::flavor.1::later"><skipped message=""/></testcase>)"
      "\n"
      "</testsuite></testsuites>\n";
  EXPECT_EQ(junit_report().to_junit(), expected);
}

// JUnit has no status of its own for these three outcomes. An expected failure is reported as
// skipped with type "xfail" and keeps its failure text, while smoke cases and tolerated unexpected
// passes stay successful and carry their status as a property.
TEST(Report, JunitMarksExpectedFailuresSmokeCasesAndToleratedUnexpectedPasses) {
  model::CaseResult expected_failure = result("known", Kind::x_failed, "s0", 5);
  expected_failure.failures = {{"expect.0.0", std::nullopt, "condition false"}};
  const std::string junit = report({expected_failure, result("smoke", Kind::smoke, "s0", 5),
                                    result("lucky", model::CaseStatus::x_passed(false), "s0", 5)})
                                .to_junit();
  EXPECT_NE(junit.find(R"(tests="3" failures="0" errors="0" skipped="1")"), std::string::npos) << junit;
  EXPECT_NE(junit.find(R"(::known" time="0.005"><skipped type="xfail" message="expected failure">expect.0.0: )"
                       R"(condition false</skipped></testcase>)"),
            std::string::npos)
      << junit;
  EXPECT_NE(junit.find(R"(::smoke" time="0.005"><properties><property name="status" value="smoke"/></properties>)"),
            std::string::npos)
      << junit;
  EXPECT_NE(junit.find(R"(::lucky" time="0.005"><properties><property name="status" value="x_passed"/>)"),
            std::string::npos)
      << junit;
}

TEST(Report, JunitIsWellFormedXml) {
  // A nonzero status from the shell means the tool was not found, and the test is then skipped
  // instead of failing on machines without it.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  kelm::testing::TempDir dir;
  const auto path = dir.path() / "junit.xml";
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before xmllint opens it.
  std::ofstream(path) << junit_report().to_junit();
  // The single quotes keep a path with spaces together as one shell argument.
  EXPECT_EQ(std::system(("xmllint --noout '" + path.string() + "'").c_str()), 0);
}

}  // namespace
}  // namespace kelm_test::report
