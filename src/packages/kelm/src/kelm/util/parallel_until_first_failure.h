#pragma once
// Runs attempts 0 .. count - 1 on the pool, each answering whether it succeeded. Once one fails,
// the attempts after it in index order are skipped (those already running finish), while every
// attempt before it still runs: the first failure in index order is then the same whatever the
// number of threads, so what a caller reports of it is too.

#include <tbb/parallel_for.h>

#include <atomic>
#include <cstddef>
#include <limits>
#include <optional>

namespace kelm::util {

// The index of the first attempt that failed, or none. `attempt(i)` returns true on success.
template <typename Attempt>
std::optional<std::size_t> parallel_until_first_failure(std::size_t count, Attempt attempt) {
  constexpr std::size_t kNoFailure = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> first_failure{kNoFailure};
  const auto run = [&](std::size_t i) {
    if (i > first_failure.load(std::memory_order_relaxed)) return;
    if (attempt(i)) return;
    std::size_t seen = first_failure.load(std::memory_order_relaxed);
    while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  };
  if (count == 1)
    run(0);
  else
    tbb::parallel_for(std::size_t{0}, count, run);
  const std::size_t failed = first_failure.load();
  if (failed == kNoFailure) return std::nullopt;
  return failed;
}

}  // namespace kelm::util
