#pragma once
// The per-case half of judging: a case's records against the checks planted for it, its status,
// and the joining of a shared run's result with the case's isolated re-run.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm_test/judge/session_logs.h"
#include "kelm_test/model/case_result.h"
#include "kelm_test/plan/group.h"

namespace kelm_test::judge {

struct CheckLists {
  std::vector<std::string> passed;
  std::vector<model::Failure> failures;
  std::vector<std::string> missing;
};

// The lists, or the protocol text of the first record that breaks the case's order or dates.
using CheckOutcome = std::variant<std::string, CheckLists>;

CheckOutcome check_records(const std::vector<const compile::BundleMarker*>& checks, const compile::CaseWindow& window,
                           const std::vector<LogRecord>& records);

// Everything about a session run that every case's verdict reads.
struct SessionVerdictInput {
  const compile::Bundle& bundle;
  const plan::Plan& plan;
  const kelm_runner::SessionRun& run;
  SessionFindings findings;
  std::expected<CaseRecords, std::string> log;  // or the failure that voids the log for every case
};

model::CaseResult judge_case(std::uint64_t index, const SessionVerdictInput& session);

// The isolated result, with a note on how it compares with the shared one.
model::CaseResult reconcile(const model::CaseResult& shared, model::CaseResult isolated);

}  // namespace kelm_test::judge
