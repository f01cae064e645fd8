#pragma once
// A test run once everything is compiled and checked: the sessions in the game, then the report
// written to result.json and junit.xml and printed, and the exit code.

#include <atomic>
#include <expected>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "kelm_cli/cli/arg/value_enums.h"
#include "kelm_cli/cli/handler/testing/session_loop.h"
#include "kelm_cli/cli/handler/testing/test_input.h"
#include "kelm_test/compile/bundle.h"

namespace kelm_cli::cli::handler::testing {

struct TestRun {
  const TestInput& input;
  std::span<const kelm_test::compile::Bundle> bundles;  // one per planned session
  const kelm_test::compile::CompileContext& context;
  std::filesystem::path output;     // exists
  std::filesystem::path game_root;  // named in the report's environment
  arg::OutputFormatArg format = arg::OutputFormatArg::Text;
  const std::atomic<bool>& stop;
  const SessionRunner& run;
};

// The exit code of the finished run: the report's, except that a run the stop flag cut short is
// never a success. Errors of the runner or of writing end the run without reports.
std::expected<int, std::string> run_and_report(const TestRun& run, std::ostream& out, std::ostream& err);

}  // namespace kelm_cli::cli::handler::testing
