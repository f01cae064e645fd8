#pragma once
// Judging one session run: how the game ended, what its logs say, whether the bundle still is
// what the plan compiles to, and then one result per case of the session.

#include <vector>

#include "kelm_test/compile/bundle.h"
#include "kelm_test/model/session_run.h"
#include "kelm_test/model/case_result.h"
#include "kelm_test/plan/group.h"

namespace kelm_test::judge {

// One result per case of the bundle that the plan has, in the bundle's order.
std::vector<model::CaseResult> judge(const compile::Bundle& bundle, const plan::Plan& plan,
                                     const kelm_runner::SessionRun& run);

}  // namespace kelm_test::judge
