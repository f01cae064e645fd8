/*
 * Turns one finished session run into a result per case. Problems of the run as a whole are
 * collected as findings without stopping at the first, while the game log is either read into
 * records per case or replaced by one reason why it cannot be used. Both are worked out once and
 * handed to the verdict of each case, so a session-wide problem shows in all of the session's
 * results.
 */
#include "kelm_test/judge/judge.h"

#include <fmt/format.h>

#include "kelm_test/compile/compile.h"
#include "kelm_test/judge/session_logs.h"
#include "kelm_test/judge/verdict.h"

namespace kelm_test::judge {

namespace {

// Only a successful exit gives no text. A failure without an exit code prints "None", one with
// code 3 prints "Some(3)".
std::optional<std::string> exit_error(const kelm_runner::GameExit& exit) {
  using kelm_runner::GameExit;
  struct Error {
    std::optional<std::string> operator()(const GameExit::Success&) const { return std::nullopt; }
    std::optional<std::string> operator()(const GameExit::Failed& f) const {
      return fmt::format("runner exited unsuccessfully ({})", f.code ? fmt::format("Some({})", *f.code) : "None");
    }
    std::optional<std::string> operator()(const GameExit::TimedOut& t) const {
      return fmt::format("runner timed out after {} seconds", t.seconds);
    }
    std::optional<std::string> operator()(const GameExit::LaunchFailed& l) const {
      return fmt::format("cannot launch runner: {}", l.message);
    }
    std::optional<std::string> operator()(const GameExit::Cancelled&) const { return "run was cancelled"; }
  };
  return std::visit(Error{}, exit.value);
}

SessionFindings session_findings(const compile::Bundle& bundle, const kelm_runner::SessionRun& run) {
  SessionFindings findings;
  if (auto error = exit_error(run.exit)) findings.errors.push_back(std::move(*error));
  if (run.error_log)
    read_error_log(*run.error_log, bundle, findings);
  else
    findings.errors.emplace_back("runner must produce an isolated error.log");
  if (!run.game_log) findings.errors.emplace_back("runner must produce game.log");
  if (!run.profile_intact)
    findings.errors.emplace_back("the real game profile changed during the run; isolation was violated");
  return findings;
}

// The bundle must be exactly what the plan compiles to before its log can be read against it.
std::expected<CaseRecords, std::string> session_log(const compile::Bundle& bundle, const plan::Plan& plan,
                                                    const kelm_runner::SessionRun& run) {
  const auto run_id = model::RunId::parse(bundle.run_id);
  if (!run_id) return std::unexpected("bundle differs from the plan; unsupported or altered manifest");
  // The run id and mod name are taken from the bundle itself, so the comparison below tests
  // whether the rest of it follows from the plan.
  const auto again = compile::compile(plan, bundle.session, compile::CompileContext{*run_id, bundle.mod_name});
  if (!again) return std::unexpected(fmt::format("plan no longer compiles: {}", again.error().display()));
  if (*again != bundle) return std::unexpected("bundle differs from the plan; unsupported or altered manifest");
  // A missing log is already an error in the session findings, so empty records are enough here
  // and no second reason is added.
  if (!run.game_log) return CaseRecords{};
  return parse_game_log(*run.game_log, bundle);
}

}  // namespace

std::vector<model::CaseResult> judge(const compile::Bundle& bundle, const plan::Plan& plan,
                                     const kelm_runner::SessionRun& run) {
  const SessionVerdictInput session{bundle, plan, run, session_findings(bundle, run), session_log(bundle, plan, run)};
  std::vector<model::CaseResult> results;
  // Results follow the bundle's order, not the plan's.
  for (const std::uint64_t index : bundle.cases)
    // An index the plan lacks already failed the re-check; it has no case to report.
    if (index < plan.cases.size()) results.push_back(judge_case(index, session));
  return results;
}

}  // namespace kelm_test::judge
