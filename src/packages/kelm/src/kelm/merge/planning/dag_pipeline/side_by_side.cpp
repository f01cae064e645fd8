/*
 * Hands count and attempt unchanged to the pool helper and returns its answer, the index of a
 * failure or none.
 */
#include "kelm/merge/planning/dag_pipeline/side_by_side.h"

#include "kelm/util/parallel_until_first_failure.h"

namespace kelm::merge::planning::dag_pipeline {

std::optional<std::size_t> run_side_by_side(std::size_t count, const std::function<bool(std::size_t)>& attempt) {
  return util::parallel_until_first_failure(count, attempt);
}

}  // namespace kelm::merge::planning::dag_pipeline
