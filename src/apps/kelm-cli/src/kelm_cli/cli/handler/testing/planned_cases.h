#pragma once
// One row per planned case, as the listing shows it: what kind of case it is, where it starts,
// its marks, and in which session it runs and why alone.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kelm_test/model/case_result.h"
#include "kelm_test/model/test_case.h"
#include "kelm_test/plan/group.h"

namespace kelm_cli::cli::handler::testing {

struct PlannedCase {
  const kelm_test::model::TestCase* test_case = nullptr;  // origin, start, AI setting and marks
  std::string node_id;                                    // the node id's display text
  bool smoke = false;
  std::optional<std::uint64_t> session;  // index of the first session holding the case
  std::optional<kelm_test::model::SessionIsolation> isolation;
  std::optional<kelm_test::plan::SharingReason> alone_reason;
};

// In plan order; rows point into `plan`.
std::vector<PlannedCase> planned_cases(const kelm_test::plan::Plan& plan);

// {"node_id", "kind", "origin", "start", "ai", "marks", "session", "isolation", "alone_reason"}.
nlohmann::ordered_json planned_case_json(const PlannedCase& row);

// "session 3", "session 3 shared", "session 3 alone: runner unsupported" (numbered from 1), or
// "not planned".
std::string session_text(const PlannedCase& row);

}  // namespace kelm_cli::cli::handler::testing
