/*
 * Plays the planned sessions one after another, then replays failing cases alone. Both passes
 * share the same steps per session: write the directory, call the loop's runner, let the judge
 * turn what it left into case results. First runs append their results, while a rerun appends its
 * session but replaces the matching result in place. The stop flag is read between sessions, so a
 * started game is seen through here, and the first error drops the outcomes gathered so far.
 */
#include "kelm_cli/cli/handler/testing/session_loop.h"

#include <algorithm>

#include "kelm_cli/cli/handler/testing/session_artifacts.h"
#include "kelm_test/judge/judge.h"
#include "kelm_test/judge/rerun_candidates.h"
#include "kelm_test/judge/verdict.h"
#include "kelm/util/assert.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using kelm_test::compile::Bundle;
using kelm_test::model::CaseResult;

struct SessionRan {
  SessionResult session;
  std::vector<CaseResult> results;
};

// Writes the bundle's directory, runs the game and judges what it left.
std::expected<SessionRan, std::string> run_one_session(const SessionLoop& loop, const kelm_test::plan::Plan& plan,
                                                       const Bundle& bundle, const fs::path& session_dir) {
  if (auto written = write_session_bundle(bundle, loop.source_root, session_dir); !written)
    return std::unexpected(written.error());
  auto run = loop.run(bundle, session_dir);
  if (!run) return std::unexpected(run.error());
  SessionRan ran;
  // Case indices refer to the plan the bundle was compiled from, so a rerun's bundle must come
  // with the rerun plan; at() throws on an index beyond it.
  for (const std::uint64_t index : bundle.cases) ran.session.cases.push_back(plan.cases.at(index).case_.node.display());
  ran.session.launch = run->launch;
  ran.session.exit = run->exit;
  ran.results = kelm_test::judge::judge(bundle, plan, *run);
  return ran;
}

// A failure of a case that shared its game may come from another case: the case runs again
// alone, and the two results are reconciled into the one the report keeps.
std::expected<void, std::string> rerun_alone(const SessionLoop& loop, SessionOutcomes& outcomes) {
  const auto candidates = kelm_test::judge::isolated_rerun_candidates(outcomes.results);
  // A stop during the first runs skips the reruns, and the failures keep their first result.
  if (candidates.empty() || loop.stop.load()) return {};
  const kelm_test::plan::Plan rerun_plan = loop.plan.isolated_rerun(candidates);
  for (std::uint64_t i = 0; i < rerun_plan.sessions.size(); ++i) {
    if (loop.stop.load()) break;
    auto bundle = kelm_test::compile::compile(rerun_plan, i, loop.context);
    if (!bundle) return std::unexpected(bundle.error().display());
    auto ran = run_one_session(loop, rerun_plan, *bundle, loop.output / rerun_dir_name(bundle->session));
    if (!ran) return std::unexpected(ran.error());
    outcomes.sessions.push_back(std::move(ran->session));
    KELM_ASSERT(!ran->results.empty(), "the judge answers every case of a bundle");
    CaseResult& rerun = ran->results.front();
    // Matched by case index, not position. A rerun whose index is not among the results changes
    // none of them, though its session stays listed.
    const auto kept = std::ranges::find(outcomes.results, rerun.index, &CaseResult::index);
    if (kept != outcomes.results.end()) *kept = kelm_test::judge::reconcile(*kept, std::move(rerun));
  }
  return {};
}

}  // namespace

std::expected<SessionOutcomes, std::string> run_sessions(const SessionLoop& loop) {
  SessionOutcomes outcomes;
  for (const Bundle& bundle : loop.bundles) {
    if (loop.stop.load()) break;
    auto ran = run_one_session(loop, loop.plan, bundle, loop.output / session_dir_name(bundle.session));
    if (!ran) return std::unexpected(ran.error());
    outcomes.sessions.push_back(std::move(ran->session));
    std::ranges::move(ran->results, std::back_inserter(outcomes.results));
    // Reached only when the session succeeded; reruns are not counted, so the caller can subtract
    // this from the number of bundles.
    ++outcomes.first_runs;
  }
  if (auto reruns = rerun_alone(loop, outcomes); !reruns) return std::unexpected(reruns.error());
  return outcomes;
}

}  // namespace kelm_cli::cli::handler::testing
