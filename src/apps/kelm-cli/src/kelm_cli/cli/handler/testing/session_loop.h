#pragma once
// The sessions of a test run, one game after another: every planned session first, then each
// failure of a shared session once more in a game of its own, until the stop flag is set.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "kelm_cli/cli/handler/testing/run_document.h"
#include "kelm_test/compile/bundle.h"
#include "kelm_test/compile/compile.h"
#include "kelm_test/model/session_run.h"
#include "kelm_test/model/case_result.h"
#include "kelm_test/plan/group.h"

namespace kelm_cli::cli::handler::testing {

// Runs a bundle whose directory is already written; an error ends the whole run.
using SessionRunner = std::function<std::expected<kelm_runner::SessionRun, std::string>(
    const kelm_test::compile::Bundle& bundle, const std::filesystem::path& session_dir)>;

struct SessionLoop {
  const kelm_test::plan::Plan& plan;
  std::span<const kelm_test::compile::Bundle> bundles;  // one per planned session, in plan order
  const kelm_test::compile::CompileContext& context;
  std::filesystem::path source_root;
  std::filesystem::path output;
  const std::atomic<bool>& stop;
  const SessionRunner& run;
};

struct SessionOutcomes {
  std::vector<SessionResult> sessions;               // first runs, then reruns
  std::vector<kelm_test::model::CaseResult> results;  // first runs' cases, reruns merged in
  std::uint64_t first_runs = 0;                       // planned sessions that ran
};

// Every session's directory is written before its game starts and stays after an error.
std::expected<SessionOutcomes, std::string> run_sessions(const SessionLoop& loop);

}  // namespace kelm_cli::cli::handler::testing
