/*
 * Compares the text report on a check result with literal output, down to spaces and line feeds.
 * The tests build a CheckResult, mostly through the two helpers, and pass it to format_report,
 * whose flags turn styling on and let advisory findings into the listing. The report has a header
 * of figures, one line per fatal error and finding, and a table that groups findings by rule,
 * severity and channel. A result carries its findings both in one combined list and split by
 * channel, and the two have to agree.
 */
#include "kelm/game/eu4/analysis/report/render_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::game::eu4::analysis::report {
namespace {

using model::analysis::CheckResult;
using model::analysis::Finding;
using model::analysis::FindingChannel;
using model::analysis::Severity;

// Header of a default-constructed result, ending in a line feed. The strict-only test reuses its
// tail from "analysis:" on, so a change to the figures there affects both tests.
constexpr const char* kHeaderOfEmpty =
    "Kelm Check Report\n"
    "fatal_errors: 0\n"
    "findings: 0\n"
    "strict_findings: 0\n"
    "advisory_findings: 0\n"
    "analysis: text_documents=0 parsed_files=0 parse_errors=0 scopes=0 defs=0 refs=0 aliases=0\n"
    "parse_families: clausewitz_mainline={documents:0 failed:0 issues:0} "
    "localisation={documents:0 failed:0 issues:0} csv={documents:0 failed:0 issues:0} "
    "json={documents:0 failed:0 issues:0}\n";

Finding finding(std::string rule, Severity severity, FindingChannel channel) {
  Finding f;
  f.rule_id = std::move(rule);
  f.severity = severity;
  f.channel = channel;
  f.message = "msg";
  return f;
}

CheckResult result_of(std::vector<Finding> findings) {
  CheckResult result;
  result.findings = std::move(findings);
  // Walks the stored list, since the parameter has been moved from. Every finding is copied into
  // exactly one channel list.
  for (const Finding& f : result.findings) {
    (f.channel == FindingChannel::Strict ? result.strict_findings : result.advisory_findings).push_back(f);
  }
  return result;
}

TEST(RenderText, EmptyResultEndsWithNoFindingsAndNoLineFeed) {
  EXPECT_EQ(format_report(CheckResult{}, false, true), std::string(kHeaderOfEmpty) + "\nFindings by rule: (no findings)");
}

TEST(RenderText, FiguresFatalErrorsAndFindingLines) {
  CheckResult result;
  result.fatal_errors = {"playset is broken"};
  result.analysis_meta.text_documents = 1;
  result.analysis_meta.parsed_files = 2;
  result.analysis_meta.parse_errors = 3;
  result.analysis_meta.scopes = 4;
  result.analysis_meta.symbol_definitions = 5;
  result.analysis_meta.symbol_references = 6;
  result.analysis_meta.alias_usages = 7;
  // Documents, failed and issues, in that order.
  result.analysis_meta.parse_stats.localisation = {8, 9, 10};
  // This rule has a short code, S002B, which appears in the table but not on the finding line; the
  // rule r has none.
  Finding full = finding("stale-vanilla-fallback", Severity::Warning, FindingChannel::Strict);
  full.mod_id = "m";
  full.path = "events/a.txt";
  // With both set, the line shows path; source_file is just the fallback, as from_disk shows.
  full.source_file = "/x/events/a.txt";
  full.line = 3;
  full.column = 4;
  full.evidence = "k=v";
  Finding from_disk = finding("r", Severity::Info, FindingChannel::Advisory);
  from_disk.source_file = "/x/b.txt";
  const Finding bare = finding("r", Severity::Error, FindingChannel::Strict);
  // Finding lines follow this order, whereas the table sorts its rows.
  result.findings = {full, from_disk, bare};
  result.strict_findings = {full, bare};
  result.advisory_findings = {from_disk};
  EXPECT_EQ(format_report(result, false, true),
            "Kelm Check Report\n"
            "fatal_errors: 1\n"
            "findings: 3\n"
            "strict_findings: 2\n"
            "advisory_findings: 1\n"
            "analysis: text_documents=1 parsed_files=2 parse_errors=3 scopes=4 defs=5 refs=6 aliases=7\n"
            "parse_families: clausewitz_mainline={documents:0 failed:0 issues:0} "
            "localisation={documents:8 failed:9 issues:10} csv={documents:0 failed:0 issues:0} "
            "json={documents:0 failed:0 issues:0}\n"
            "[FATAL] playset is broken\n"
            "[WARN] stale-vanilla-fallback msg channel=Strict mod=m path=events/a.txt line=3 col=4 k=v\n"
            "[INFO] r msg channel=Advisory mod=<none> path=/x/b.txt line=- col=- \n"
            "[ERROR] r msg channel=Strict mod=<none> path=<none> line=- col=- \n"
            "\n"
            "Findings by rule:\n"
            "  count  severity  channel    rule_id\n"
            "  -----  --------  ---------  -------\n"
            "      1  Error    Strict     r\n"
            "      1  Info     Advisory   r\n"
            "      1  Warning  Strict     S002B  stale-vanilla-fallback\n"
            "  (total: 3)");
}

TEST(RenderText, StrictListingCountsOnlyStrictButKeepsAdvisoryFigure) {
  const CheckResult result = result_of({finding("a", Severity::Info, FindingChannel::Advisory)});
  // The hidden advisory finding is missing from the findings total and the table, yet
  // advisory_findings still says 1.
  EXPECT_EQ(format_report(result, false, false),
            "Kelm Check Report\nfatal_errors: 0\nfindings: 0\nstrict_findings: 0\nadvisory_findings: 1\n" +
                std::string(kHeaderOfEmpty).substr(std::string(kHeaderOfEmpty).find("analysis:")) +
                "\nFindings by rule: (no findings)");
}

TEST(RenderText, TableRowsByCountThenRuleSeverityChannel) {
  std::vector<Finding> findings;
  findings.push_back(finding("b", Severity::Error, FindingChannel::Strict));
  // Added before its Strict twin, so that the expected Strict-first order cannot come from
  // insertion order.
  findings.push_back(finding("a", Severity::Warning, FindingChannel::Advisory));
  findings.push_back(finding("a", Severity::Warning, FindingChannel::Strict));
  findings.push_back(finding("c", Severity::Error, FindingChannel::Strict));
  findings.push_back(finding("c", Severity::Error, FindingChannel::Strict));
  const std::string text = format_report(result_of(findings), false, true);
  // Rule c leads with two findings although its name sorts last; the rest tie at one, so a comes
  // before b despite its lower severity.
  EXPECT_NE(text.find("      2  Error    Strict     c\n"
                      "      1  Warning  Strict     a\n"
                      "      1  Warning  Advisory   a\n"
                      "      1  Error    Strict     b\n"
                      "  (total: 5)"),
            std::string::npos)
      << text;
}

TEST(RenderText, LargeCountWidensTheCountColumn) {
  // Six digits exceed the five-character heading, so the column, its heading and its rule of
  // dashes all grow by one.
  std::vector<Finding> findings(123456, finding("r", Severity::Error, FindingChannel::Strict));
  const std::string text = format_report(result_of(std::move(findings)), false, true);
  EXPECT_NE(text.find("Findings by rule:\n"
                      "   count  severity  channel    rule_id\n"
                      "  ------  --------  ---------  -------\n"
                      "  123456  Error    Strict     r\n"
                      "  (total: 123456)"),
            std::string::npos);
}

TEST(RenderText, StyledSeveritiesAreColouredBoldThenReset) {
  const CheckResult result = result_of({finding("r", Severity::Warning, FindingChannel::Strict),
                                        finding("s", Severity::Info, FindingChannel::Strict),
                                        finding("t", Severity::Error, FindingChannel::Strict)});
  const std::string text = format_report(result, true, true);
  EXPECT_NE(text.find("[\x1b[33m\x1b[1mWARN\x1b[0m] r msg"), std::string::npos);
  EXPECT_NE(text.find("[\x1b[36m\x1b[1mINFO\x1b[0m] s msg"), std::string::npos);
  EXPECT_NE(text.find("[\x1b[31m\x1b[1mERROR\x1b[0m] t msg"), std::string::npos);
  EXPECT_NE(text.find("  \x1b[33m\x1b[1mWarning\x1b[0m  Strict"), std::string::npos);
  // Info is padded to the seven letters of Warning inside the styled part, since the escape bytes
  // take no room on screen and must not count towards the width.
  EXPECT_NE(text.find("  \x1b[36m\x1b[1mInfo   \x1b[0m  Strict"), std::string::npos);
}

TEST(RenderText, NoEscapesWhenStandardOutputIsNotATerminal) {
  // On a colour terminal escapes are allowed, so the expectation would not hold.
  if (stdout_takes_colour()) GTEST_SKIP() << "standard output is a colour terminal";
  const CheckResult result = result_of({finding("r", Severity::Error, FindingChannel::Strict)});
  EXPECT_EQ(render_text(result, true, true).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace kelm::game::eu4::analysis::report
