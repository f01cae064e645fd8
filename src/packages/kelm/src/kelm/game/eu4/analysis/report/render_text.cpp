/*
 * Turns a check result into one text of lines joined by newlines. render_text settles whether
 * colour is used and calls format_report, which picks the listed findings, writes the counters,
 * then the fatal errors and findings, and ends with the table by rule. Escape sequences come from
 * styled_severity alone, so a styled and a plain report of one result differ only around the
 * severities.
 */
#include "kelm/game/eu4/analysis/report/render_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <span>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kelm/logging/layers.h"

namespace kelm::game::eu4::analysis::report {
namespace {

using model::analysis::CheckResult;
using model::analysis::Finding;
using model::analysis::FindingChannel;
using model::analysis::Severity;

struct RuleTally {
  std::string rule_id;
  Severity severity = Severity::Error;
  FindingChannel channel = FindingChannel::Strict;
  std::size_t count = 0;
};

std::string_view severity_tag(Severity severity) {
  switch (severity) {
    case Severity::Error: return "ERROR";
    case Severity::Warning: return "WARN";
    case Severity::Info: return "INFO";
  }
  // Reached only when the value is none of the enumerators, for instance after a cast from an
  // integer.
  return "ERROR";
}

// The reset at the end keeps colour and bold from running into the rest of the line. Red is the
// starting value, so a severity that is neither Warning nor Info is shown as an error.
std::string styled_severity(Severity severity, std::string_view text, bool styled) {
  if (!styled) return std::string(text);
  std::string_view colour = "\x1b[31m";
  if (severity == Severity::Warning) colour = "\x1b[33m";
  if (severity == Severity::Info) colour = "\x1b[36m";
  return fmt::format("{}\x1b[1m{}\x1b[0m", colour, text);
}

std::string optional_number(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : std::string("-");
}

// The finding's own path wins over its source file; with neither, a fixed marker keeps the path
// field filled.
std::string finding_path(const Finding& finding) {
  if (finding.path) return *finding.path;
  if (finding.source_file) return finding.source_file->string();
  return "<none>";
}

// Absent fields print a marker instead of vanishing, so the labelled fields keep their places.
// Without evidence the line ends in a space after the column.
std::string finding_line(const Finding& finding, bool styled) {
  return fmt::format("[{}] {} {} channel={} mod={} path={} line={} col={} {}",
                     styled_severity(finding.severity, severity_tag(finding.severity), styled), finding.rule_id,
                     finding.message, model::analysis::channel_name(finding.channel),
                     finding.mod_id.value_or("<none>"), finding_path(finding), optional_number(finding.line),
                     optional_number(finding.column), finding.evidence.value_or(""));
}

// Doubled braces are literal ones in fmt, so 3 documents, 1 failed and 2 issues give {documents:3
// failed:1 issues:2}.
std::string family_figures(const model::analysis::AnalysisFamilyStats& stats) {
  return fmt::format("{{documents:{} failed:{} issues:{}}}", stats.documents, stats.parse_failed_documents,
                     stats.parse_issue_count);
}

// Rows by count, largest first; equal counts keep the (rule id, severity, channel) order.
std::vector<RuleTally> tally_rules(std::span<const Finding> findings) {
  // The map's sorted keys provide the order that the stable sort below keeps for equal counts. A
  // rule that reports both errors and warnings gets a row for each.
  std::map<std::tuple<std::string, Severity, FindingChannel>, std::size_t> counts;
  for (const Finding& finding : findings) ++counts[{finding.rule_id, finding.severity, finding.channel}];
  std::vector<RuleTally> rows;
  rows.reserve(counts.size());
  for (const auto& [key, count] : counts) {
    rows.push_back(RuleTally{std::get<0>(key), std::get<1>(key), std::get<2>(key), count});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const RuleTally& a, const RuleTally& b) { return a.count > b.count; });
  return rows;
}

std::string rule_text(const std::string& rule_id) {
  return rule_id == "stale-vanilla-fallback" ? "S002B  stale-vanilla-fallback" : rule_id;
}

// The early return is needed as well as informative: rows.front() below requires at least one row.
void append_rule_table(std::vector<std::string>& lines, std::span<const Finding> findings, bool styled) {
  if (findings.empty()) {
    lines.emplace_back("Findings by rule: (no findings)");
    return;
  }
  const std::vector<RuleTally> rows = tally_rules(findings);
  // The rows come largest count first, so the first has the most digits. The minimum of 5 is the
  // length of the heading "count"; a count of 123456 widens the column to 6.
  const std::size_t width = std::max<std::size_t>(5, std::to_string(rows.front().count).size());
  lines.emplace_back("Findings by rule:");
  lines.push_back(fmt::format("  {:>{}}  severity  {:<9}  rule_id", "count", width, "channel"));
  lines.push_back(fmt::format("  {}  --------  ---------  -------", std::string(width, '-')));
  for (const RuleTally& row : rows) {
    // Padding comes before colouring, because escape sequences count towards a format width
    // although a terminal shows nothing for them.
    const std::string severity = fmt::format("{:<7}", model::analysis::severity_name(row.severity));
    lines.push_back(fmt::format("  {:>{}}  {}  {:<9}  {}", row.count, width,
                                styled_severity(row.severity, severity, styled),
                                model::analysis::channel_name(row.channel), rule_text(row.rule_id)));
  }
  lines.push_back(fmt::format("  (total: {})", findings.size()));
}

}  // namespace

std::string format_report(const CheckResult& result, bool styled, bool include_advisory) {
  // This choice decides the listed lines, the "findings" counter, the table and its total
  // together. The strict and advisory counters are printed in either mode, so a strict-only report
  // still tells how many advisory findings exist.
  const std::span<const Finding> listed = include_advisory ? result.findings : result.strict_findings;
  const auto& meta = result.analysis_meta;
  const auto& stats = meta.parse_stats;
  std::vector<std::string> lines;
  lines.emplace_back("Kelm Check Report");
  lines.push_back(fmt::format("fatal_errors: {}", result.fatal_errors.size()));
  lines.push_back(fmt::format("findings: {}", listed.size()));
  lines.push_back(fmt::format("strict_findings: {}", result.strict_findings.size()));
  lines.push_back(fmt::format("advisory_findings: {}", result.advisory_findings.size()));
  lines.push_back(fmt::format(
      "analysis: text_documents={} parsed_files={} parse_errors={} scopes={} defs={} refs={} aliases={}",
      meta.text_documents, meta.parsed_files, meta.parse_errors, meta.scopes, meta.symbol_definitions,
      meta.symbol_references, meta.alias_usages));
  lines.push_back(fmt::format("parse_families: clausewitz_mainline={} localisation={} csv={} json={}",
                              family_figures(stats.clausewitz_mainline), family_figures(stats.localisation),
                              family_figures(stats.csv), family_figures(stats.json)));
  for (const std::string& error : result.fatal_errors) lines.push_back("[FATAL] " + error);
  for (const Finding& finding : listed) lines.push_back(finding_line(finding, styled));
  lines.emplace_back();
  append_rule_table(lines, listed, styled);
  // The newline goes between lines only, so the text ends without one.
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// getenv returns null when NO_COLOR is unset, and that null is passed on for colour_for_no_color
// to judge.
bool stdout_takes_colour() {
  return isatty(STDOUT_FILENO) != 0 && logging::colour_for_no_color(std::getenv("NO_COLOR"));
}

// With `colour` false the terminal is not asked. The test is about standard output, so a caller
// that writes the text elsewhere should decide for itself and call format_report.
std::string render_text(const CheckResult& result, bool colour, bool include_advisory) {
  return format_report(result, colour && stdout_takes_colour(), include_advisory);
}

}  // namespace kelm::game::eu4::analysis::report
