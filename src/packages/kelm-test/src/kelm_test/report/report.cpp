/*
 * Derives the counts and the exit code of a run from its results and its not-run entries. Both are
 * worked out afresh from the report's lists on each call, so there is no stored total to keep in
 * step.
 */
#include "kelm_test/report/report.h"

#include <algorithm>
#include <set>

namespace kelm_test::report {

Summary Report::summary() const {
  using Kind = model::CaseStatus::Kind;
  Summary s;
  // A session's time is added when its first case is met: two cases of one session with 500 ms
  // each add 500, not 1000.
  std::set<std::string_view> sessions;
  for (const model::CaseResult& result : results) {
    switch (result.status.kind()) {
      case Kind::passed: ++s.passed; break;
      case Kind::smoke: ++s.smoke; break;
      case Kind::x_failed: ++s.xfailed; break;
      // A strict unexpected pass is counted here too, not under failed.
      case Kind::x_passed: ++s.xpassed; break;
      case Kind::skipped: ++s.skipped; break;
      case Kind::ignored: ++s.ignored; break;
      case Kind::failed: ++s.failed; break;
      case Kind::setup_error: ++s.setup_error; break;
      case Kind::incomplete: ++s.incomplete; break;
      case Kind::protocol_error: ++s.protocol_error; break;
      case Kind::runtime_error: ++s.runtime_error; break;
    }
    // Every case of a session carries the session's whole wall time.
    if (sessions.insert(result.session).second) s.wall_ms += result.timing.wall_ms;
  }
  // These entries share the skipped and ignored counters with the results above.
  for (const plan::NotRun& entry : not_run) {
    switch (entry.reason.kind) {
      case plan::NotRunReason::Kind::deselected: ++s.deselected; break;
      case plan::NotRunReason::Kind::skipped: ++s.skipped; break;
      case plan::NotRunReason::Kind::ignored: ++s.ignored; break;
    }
  }
  return s;
}

int Report::exit_code() const {
  // all_of holds for an empty list, so this case is decided first: one skipped entry gives 0, a
  // run with only deselected entries gives 1.
  if (results.empty()) {
    const Summary s = summary();
    return s.skipped + s.ignored == 0 ? 1 : 0;
  }
  return std::ranges::all_of(results, [](const model::CaseResult& r) { return r.status.is_ok(); }) ? 0 : 1;
}

}  // namespace kelm_test::report
