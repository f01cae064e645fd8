#include "kelm/util/parallel_until_first_failure.h"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <set>
#include <vector>

namespace kelm::util {
namespace {

// The failure reported is the first in index order and every attempt before it ran, on one
// thread as on many: callers report it as the merge's failure, which must not depend on timing.
TEST(ParallelUntilFirstFailure, ReportsTheFirstFailureInIndexOrder) {
  struct Case {
    const char* name;
    std::size_t count;
    std::set<std::size_t> failing;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"nothing to run", 0, {}, std::nullopt},
      {"one attempt that succeeds", 1, {}, std::nullopt},
      {"one attempt that fails", 1, {0}, 0},
      {"every attempt succeeds", 500, {}, std::nullopt},
      {"several fail, late and early", 500, {480, 17, 250}, 17},
      {"the last fails", 500, {499}, 499},
  };
  for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    for (const Case& c : cases) {
      std::vector<std::atomic<bool>> ran(c.count);
      const auto failed = parallel_until_first_failure(c.count, [&](std::size_t i) {
        ran[i] = true;
        return !c.failing.contains(i);
      });
      EXPECT_EQ(failed, c.expected) << c.name << ", threads " << threads;
      const std::size_t must_run = c.expected ? *c.expected + 1 : c.count;
      for (std::size_t i = 0; i < must_run; ++i) EXPECT_TRUE(ran[i]) << c.name << ", attempt " << i;
    }
  }
}

}  // namespace
}  // namespace kelm::util
