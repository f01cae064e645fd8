/*
 * Writes a finished report for people to read: a block of lines for each case in report order,
 * then a summary line and the artifact path. The summary folds the report's finer counters into
 * six groups. The bundle path list is a separate output that shares nothing with the report but
 * the flush at its end.
 */
#include "kelm_cli/cli/handler/testing/report_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelm_cli::cli::handler::testing {
namespace {

void print_case(const kelm_test::model::CaseResult& result, std::ostream& out) {
  std::string label(result.status.json_name());
  // Changes only a to z and does not depend on the locale; other characters, such as an
  // underscore, pass through.
  for (char& c : label) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  out << fmt::format("{}\t{}\t{}\t{} {}\t{}s\n", label, result.origin.display(), result.node.display(),
                     result.start.date.display(), result.start.tag, seconds_text(result.timing.wall_ms));
  for (const kelm_test::model::Failure& failure : result.failures) {
    if (failure.span)
      out << fmt::format("  {}  {}: {}\n", failure.span->display(), failure.check, failure.message);
    else
      out << fmt::format("  {}: {}\n", failure.check, failure.message);
  }
  if (!result.missing_checks.empty()) out << fmt::format("  missing: {}\n", fmt::join(result.missing_checks, ", "));
  for (const std::string& note : result.notes) out << fmt::format("  {}\n", note);
}

}  // namespace

std::string seconds_text(std::uint64_t ms) { return fmt::format("{:.1f}", static_cast<double>(ms) / 1000.0); }

void print_text_report(const kelm_test::report::Report& report, const std::filesystem::path& output,
                       std::ostream& out) {
  for (const kelm_test::model::CaseResult& result : report.results) print_case(result, out);
  // Unexpected passes count as failed: 2 failed and 1 xpassed print "3 failed". Setup, incomplete,
  // protocol and runtime counts add up to the errors, and ignored cases join the skipped ones.
  const kelm_test::report::Summary s = report.summary();
  // Expected failures are counted apart from passes, as result.json counts them.
  out << fmt::format("{} passed, {} xfailed, {} smoke, {} failed, {} errors, {} skipped in {}s\n", s.passed, s.xfailed,
                     s.smoke,
                     s.failed + s.xpassed, s.setup_error + s.incomplete + s.protocol_error + s.runtime_error,
                     s.skipped + s.ignored, seconds_text(s.wall_ms));
  out << fmt::format("Artifacts: {}\n", output.string());
  out.flush();
}

void print_bundle_paths(std::span<const std::filesystem::path> paths, std::ostream& out) {
  for (const std::filesystem::path& path : paths) out << path.string() << '\n';
  out.flush();
}

}  // namespace kelm_cli::cli::handler::testing
