/*
 * Checks which results are picked for a second run in a session of their own. Each row pairs a
 * status with an isolation and says whether it qualifies; the results are tried one by one and
 * then all together, to fix the order of the answer.
 */
#include "kelm_test/judge/rerun_candidates.h"

#include <gtest/gtest.h>

namespace kelm_test::judge {
namespace {

using kelm_annotation::source::RelPath;
using kelm_annotation::source::SourceSpan;
using Kind = model::CaseStatus::Kind;
using model::CaseStatus;
using model::SessionIsolation;

// Two conditions must both hold: the session was shared and the status counts as a failure. An
// unexpected pass counts only when strict, and a failure in a dedicated session has no other cases
// to blame.
TEST(IsolatedRerunCandidates, OnlyRunFailuresOfSharedSessions) {
  struct Row {
    CaseStatus status;
    SessionIsolation isolation;
    bool candidate;
  };
  const Row rows[] = {
      {Kind::failed, SessionIsolation::shared, true},
      {Kind::setup_error, SessionIsolation::shared, true},
      {Kind::incomplete, SessionIsolation::shared, true},
      {Kind::protocol_error, SessionIsolation::shared, true},
      {Kind::runtime_error, SessionIsolation::shared, true},
      {CaseStatus::x_passed(true), SessionIsolation::shared, true},
      {CaseStatus::x_passed(false), SessionIsolation::shared, false},
      {Kind::passed, SessionIsolation::shared, false},
      {Kind::smoke, SessionIsolation::shared, false},
      {Kind::x_failed, SessionIsolation::shared, false},
      {Kind::skipped, SessionIsolation::shared, false},
      {Kind::ignored, SessionIsolation::shared, false},
      {Kind::failed, SessionIsolation::dedicated, false},
      {Kind::runtime_error, SessionIsolation::dedicated, false},
      {CaseStatus::x_passed(true), SessionIsolation::dedicated, false},
  };
  std::vector<model::CaseResult> results;
  // Ends as 100, 99, 98, 97, 96, 95: the first six rows qualify and indexes count down from 100.
  // An answer sorted by index, or one giving positions, would not match.
  std::vector<std::uint64_t> expected;
  for (const Row& row : rows) {
    // Plan indexes out of result order: candidates are named by index, kept in result order.
    model::CaseResult result{
        .index = 100 - results.size(),
        .node = model::NodeId{"mod", *RelPath::make("events/a.txt"), "a.1", model::CaseName::index(0), {}},
        .content_id = {},
        .origin = SourceSpan{*RelPath::make("events/a.txt"), {}, {}},
        .start = {},
        .status = row.status,
        .isolation = row.isolation};
    if (row.candidate) expected.push_back(result.index);
    results.push_back(std::move(result));
    // Asks about this result alone, so that a wrong answer names its row. It reads the stored
    // element because the local one has just been moved from.
    EXPECT_EQ(isolated_rerun_candidates(std::span(&results.back(), 1)).size(), row.candidate ? 1U : 0U)
        << row.status.debug_name() << (row.isolation == SessionIsolation::shared ? " shared" : " dedicated");
  }
  EXPECT_EQ(isolated_rerun_candidates(results), expected);
}

}  // namespace
}  // namespace kelm_test::judge
