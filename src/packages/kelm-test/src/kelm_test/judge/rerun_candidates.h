#pragma once
// Which results of a run deserve a second look in a game of their own: failures of cases that
// shared their game with others, where another case may have caused them.

#include <cstdint>
#include <span>
#include <vector>

#include "kelm_test/model/case_result.h"

namespace kelm_test::judge {

// The plan indexes of the shared-session results that fail the run, in result order.
std::vector<std::uint64_t> isolated_rerun_candidates(std::span<const model::CaseResult> results);

}  // namespace kelm_test::judge
