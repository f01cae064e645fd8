/*
 * Checks the table that turns scope names into numbers and back: a known name keeps its number, a
 * new one takes the next, and a number leads back to its name. The table outlives each test, so
 * the checks compare numbers with each other instead of expecting fixed ones.
 */
#include "kelm/model/scope/scope_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kelm::model::scope {
namespace {

TEST(ScopeRegistry, InterningIsStableAndCaseSensitive) {
  const ScopeType first = intern_scope("registry_test_country");
  EXPECT_EQ(intern_scope("registry_test_country"), first);
  const ScopeType capital = intern_scope("Registry_test_country");
  EXPECT_NE(capital, first);
  EXPECT_EQ(scope_name(first), "registry_test_country");
  EXPECT_EQ(scope_name(capital), "Registry_test_country");
}

TEST(ScopeRegistry, EmptyNameGetsItsOwnNumber) {
  const ScopeType empty = intern_scope("");
  EXPECT_EQ(intern_scope(""), empty);
  EXPECT_NE(intern_scope("registry_test_nonempty"), empty);
  EXPECT_EQ(scope_name(empty), "");
}

// Holds only while the three names are new and nothing else interns between the calls, since any
// other new name would take a number in between.
TEST(ScopeRegistry, NumbersAreDenseInInterningOrder) {
  const ScopeType a = intern_scope("registry_test_dense_a");
  const ScopeType b = intern_scope("registry_test_dense_b");
  const ScopeType c = intern_scope("registry_test_dense_c");
  EXPECT_EQ(b.value, a.value + 1);
  EXPECT_EQ(c.value, b.value + 1);
  // Far above the count of names interned here; an unassigned number gives an empty optional
  // instead of an abort.
  EXPECT_FALSE(scope_name(ScopeType{60000}).has_value());
}

TEST(ScopeRegistry, ConcurrentInterningAgreesOnEveryNumber) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  std::vector<std::vector<ScopeType>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      // Each thread walks the names in a different order so that first interning races.
      for (int i = 0; i < kNames; ++i) {
        // Threads 0, 2 and 6 step by 7, 21 and 49, which share no factor with 200, and so reach
        // all names; thread 4 steps by 35 and reaches just 40.
        const int n = (i * (t + 1) * 7 + t) % kNames;
        (void)intern_scope("registry_test_parallel_" + std::to_string(n));
      }
      // The second pass goes in name order, so slot n of every row belongs to name n and rows
      // compare directly. Each thread fills its own row, so the rows need no lock.
      for (int n = 0; n < kNames; ++n) {
        seen[t].push_back(intern_scope("registry_test_parallel_" + std::to_string(n)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  std::vector<ScopeType> sorted = seen[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "numbers are distinct";
  // With 200 distinct numbers, a span of 199 leaves no gap, so no racing thread used up a number
  // for a name that already had one.
  EXPECT_EQ(sorted.back().value - sorted.front().value, kNames - 1) << "numbers are dense";
  for (int n = 0; n < kNames; ++n) {
    EXPECT_EQ(scope_name(seen[0][n]), "registry_test_parallel_" + std::to_string(n));
  }
}

}  // namespace
}  // namespace kelm::model::scope
