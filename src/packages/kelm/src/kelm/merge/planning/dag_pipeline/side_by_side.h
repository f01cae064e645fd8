#pragma once
// Runs the effective nodes of one level of the pipeline at once, out of the pipeline's header so
// that the pool's headers stay in one translation unit.

#include <cstddef>
#include <functional>
#include <optional>

namespace kelm::merge::planning::dag_pipeline {

// Runs attempts 0 .. count - 1 on the data-parallel pool; the index of the first that failed in
// index order, or none. Attempts after a failure may be skipped; those before it all run.
std::optional<std::size_t> run_side_by_side(std::size_t count, const std::function<bool(std::size_t)>& attempt);

}  // namespace kelm::merge::planning::dag_pipeline
