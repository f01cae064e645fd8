/*
 * Plays the sessions of a compiled test run and turns their outcomes into a report and an exit
 * code. The report is written to disk before anything is printed, so a failed write ends the run
 * with nothing on the output stream. The JSON and text outputs both draw on the same report
 * object.
 */
#include "kelm_cli/cli/handler/testing/test_run.h"

#include <fmt/format.h>

#include "kelm_cli/cli/handler/testing/report_text.h"
#include "kelm_cli/cli/handler/testing/session_artifacts.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;

kelm_test::report::Report make_report(const TestRun& run, std::vector<kelm_test::model::CaseResult> results) {
  kelm_test::report::Report report{.run_id = run.context.run_id,
                                   .results = std::move(results),
                                   .not_run = run.input.plan.not_run,
                                   .environment = {}};
  report.environment.mods = {run.input.mod_name};
  report.environment.runner = fmt::format("built-in {}", run.game_root.string());
  return report;
}

std::expected<void, std::string> write_documents(const RunDocument& document) {
  auto json = render_run_document(document);
  if (!json) return std::unexpected(json.error());
  using enum ExistingFile;
  // Both files replace those of an earlier run in the same directory. If result.json cannot be
  // written, junit.xml is not attempted.
  if (auto written = write_whole_file(document.output / "result.json", *json, truncate); !written)
    return written;
  return write_whole_file(document.output / "junit.xml", document.report->to_junit(), truncate);
}

}  // namespace

std::expected<int, std::string> run_and_report(const TestRun& run, std::ostream& out, std::ostream& err) {
  auto outcomes = run_sessions(SessionLoop{run.input.plan, run.bundles, run.context, run.input.source_root,
                                           run.output, run.stop, run.run});
  if (!outcomes) return std::unexpected(outcomes.error());

  const kelm_test::report::Report report = make_report(run, std::move(outcomes->results));
  // Read once, so that the exit code, the documents and the closing notice agree even if an
  // interrupt arrives while the reports are being written.
  const bool interrupted = run.stop.load();
  const int exit_code = interrupted ? 1 : report.exit_code();
  const RunDocument document{.source_root = run.input.source_root,
                             .output = run.output,
                             .sessions = std::move(outcomes->sessions),
                             .report = &report,
                             .interrupted = interrupted};
  if (auto written = write_documents(document); !written) return std::unexpected(written.error());

  if (run.format == arg::OutputFormatArg::Json) {
    if (auto printed = print_run_json(document, out); !printed) return std::unexpected(printed.error());
  } else {
    print_text_report(report, run.output, out);
  }
  // With 5 bundles and 2 finished first runs this says "3 of 5". Reruns do not count, so a stop
  // during them says "0 of 5".
  if (interrupted)
    err << fmt::format("interrupted: {} of {} sessions did not run\n", run.bundles.size() - outcomes->first_runs,
                       run.bundles.size())
        << std::flush;
  return exit_code;
}

}  // namespace kelm_cli::cli::handler::testing
