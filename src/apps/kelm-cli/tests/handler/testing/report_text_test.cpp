// The text report of a finished run.
#include "kelm_cli/cli/handler/testing/report_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_documents_fixture.h"

namespace kelm_cli::cli::handler::testing {
namespace {

using kelm_test::model::CaseName;
using kelm_test::model::CaseStatus;
using kelm_test::model::Failure;
using namespace fixture;

// Renders a finished run to a string and checks it piece by piece: the lines for one case, the
// summary with its total time, the rounding of seconds and the list of bundle paths. Reports are
// put together from the shared fixture helpers, and this function prints them with a fixed
// artifacts directory. The report puts the case lines first, then the summary, then the artifacts
// line, so the tests match the start or the end of the text.
std::string printed(const kelm_test::report::Report& report) {
  std::ostringstream out;
  print_text_report(report, "/tmp/out", out);
  return out.str();
}

TEST(ReportText, CaseLines) {
  struct Row {
    const char* name;
    kelm_test::model::CaseResult result;
    const char* lines;  // the case's lines, the summary and artifacts lines left out
  };
  auto with_span = result(0, node("flavor.1", CaseName::index(0)), CaseStatus::Kind::failed);
  // A failure with an origin is printed with its place in front; the one with nullopt further down
  // starts directly with the check's name.
  with_span.failures = {Failure{"expect.0.0", origin(), "condition false"}};
  with_span.missing_checks = {"expect.1.0", "END"};
  with_span.notes = {"confirmed by an isolated rerun", "second note"};
  auto without_span = result(0, node("flavor.1", CaseName::index(0)), CaseStatus::Kind::setup_error, 1000);
  without_span.failures = {Failure{"fixture.war.0", std::nullopt, "not at war"}};
  // The time column is the case's wall time: 1000 ms prints as 1.0s and 49 ms as 0.0s. In the last
  // row the node has no event, so its id goes from the file straight to the name "r".
  for (const Row& row : {
           Row{"status_and_failures_only", without_span,
               "SETUP_ERROR\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.1::#0\t1444.11.11 SWE\t1.0s\n"
               "  fixture.war.0: not at war\n"},
           Row{"span_missing_and_notes", with_span,
               "FAILED\tevents/a.txt:2:1\tMy Mod::events/a.txt::flavor.1::#0\t1444.11.11 SWE\t1.5s\n"
               "  events/a.txt:2:1  expect.0.0: condition false\n"
               "  missing: expect.1.0, END\n"
               "  confirmed by an isolated rerun\n"
               "  second note\n"},
           Row{"strict_unexpected_pass", result(3, node(std::nullopt, CaseName::named("r")), CaseStatus::x_passed(true), 49),
               "X_PASSED\tevents/a.txt:2:1\tMy Mod::events/a.txt::r\t1444.11.11 SWE\t0.0s\n"},
       }) {
    // Adding "0 passed" to the expected text proves that the summary follows at once, so an extra
    // line for the case would fail the row.
    EXPECT_TRUE(printed(report({row.result})).starts_with(std::string(row.lines) + "0 passed")) << row.name;
  }
}

TEST(ReportText, SummaryCountsGroupsAndSessionsOnce) {
  // Two cases of one session carry its 1,549 ms each; another session took 2,000 ms.
  auto r = report({result(0, node("e.1", CaseName::index(0)), CaseStatus::Kind::passed),
                   result(1, node("e.1", CaseName::index(1)), CaseStatus::Kind::x_failed),
                   result(2, node("e.1", CaseName::index(2)), CaseStatus::Kind::smoke),
                   result(3, node("e.1", CaseName::index(3)), CaseStatus::x_passed(false)),
                   result(4, node("e.1", CaseName::index(4)), CaseStatus::Kind::incomplete),
                   result(5, node("e.1", CaseName::index(5)), CaseStatus::Kind::ignored)},
                  {not_run(node("e.2", CaseName::index(0)), {kelm_test::plan::NotRunReason::Kind::skipped, {}}),
                   not_run(node("e.2", CaseName::index(1)), {kelm_test::plan::NotRunReason::Kind::deselected, {}})});
  // A session name of its own makes this case's time count separately from that of the other five.
  r.results[5].session = "KELM run1 1";
  r.results[5].timing.wall_ms = 2000;
  const std::string text = printed(r);
  // 1549 + 2000 = 3549 ms gives 3.5s, while adding up all six results would give 9745 ms, or 9.7s.
  // The counts add up to seven for eight tests, so one of them falls in no group.
  EXPECT_TRUE(text.ends_with("1 passed, 1 xfailed, 1 smoke, 1 failed, 1 errors, 2 skipped in 3.5s\nArtifacts: /tmp/out\n")) << text;
}

TEST(ReportText, SecondsWithOneDecimal) {
  struct Row {
    std::uint64_t ms;
    const char* text;
  };
  // 1549 and 1551 lie on either side of 1.55 and show rounding to the nearest tenth: cutting off
  // digits would turn 1551 into 1.5.
  for (const Row& row : {Row{0, "0.0"}, Row{1549, "1.5"}, Row{1551, "1.6"}, Row{9000, "9.0"}, Row{123456, "123.5"}})
    EXPECT_EQ(seconds_text(row.ms), row.text) << row.ms;
}

TEST(ReportText, BundlePathsOneALine) {
  std::ostringstream out;
  const std::vector<std::filesystem::path> paths{"/o/session_0001/bundle.json", "/o/session_0002/bundle.json"};
  // The paths come out in the order given and with no heading, which suits a script that reads one
  // path a line.
  print_bundle_paths(paths, out);
  EXPECT_EQ(out.str(), "/o/session_0001/bundle.json\n/o/session_0002/bundle.json\n");
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
