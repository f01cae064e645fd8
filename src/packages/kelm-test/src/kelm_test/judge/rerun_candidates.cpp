/*
 * Picks the results that are not ok from shared sessions only; a case from a dedicated session is
 * never listed.
 */
#include "kelm_test/judge/rerun_candidates.h"

namespace kelm_test::judge {

std::vector<std::uint64_t> isolated_rerun_candidates(std::span<const model::CaseResult> results) {
  std::vector<std::uint64_t> indexes;
  for (const model::CaseResult& result : results)
    if (result.isolation == model::SessionIsolation::shared && !result.status.is_ok()) indexes.push_back(result.index);
  return indexes;
}

}  // namespace kelm_test::judge
