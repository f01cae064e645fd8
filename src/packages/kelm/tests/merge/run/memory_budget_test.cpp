/*
 * Checks the memory budget of a merge, which is 60 % of physical memory less what the process
 * already uses. Fixed probes supply the figures for the arithmetic, a status text those for the
 * parser, and one test asks the real machine.
 */
#include "kelm/merge/run/memory_budget.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelm::merge::run {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

MemoryProbe probe_of(std::optional<std::uint64_t> memory, std::optional<std::uint64_t> footprint) {
  return MemoryProbe{[memory] { return memory; }, [footprint] { return footprint; }};
}

TEST(MergeMemoryBudget, SixtyPercentLessTheFootprint) {
  struct Case {
    std::optional<std::uint64_t> memory;
    std::optional<std::uint64_t> footprint;
    std::uint64_t budget;
  };
  // An unknown footprint subtracts nothing, and unknown memory means no limit. 60 % of 16 GiB is
  // about 9.6 GiB, so a footprint of 10 GiB gives 0 and must not wrap around. For 199, 199 / 100 *
  // 60 is 60, where multiplying first would give 119.
  const Case cases[] = {
      {16 * kGiB, kGiB, (16 * kGiB / 100) * 60 - kGiB},
      {16 * kGiB, 10 * kGiB, 0},  // already past the 60 %
      {16 * kGiB, std::nullopt, (16 * kGiB / 100) * 60},
      {std::nullopt, kGiB, std::numeric_limits<std::uint64_t>::max()},
      {199, 0, 60},  // the division comes first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_memory_budget(probe_of(c.memory, c.footprint)), c.budget);
  }
  EXPECT_EQ(merge_memory_budget(probe_of(16 * kGiB, kGiB)) >> 20, 8806u);
}

// The label must start its line, so XVmRSS does not match, and a line without digits gives no
// value. 1024 kB are 1024 * 1024 bytes.
TEST(MergeMemoryBudget, ReadsTheResidentSetOfAStatusText) {
  EXPECT_EQ(resident_bytes_from_status("Name:\tkelm\nVmHWM:\t 9 kB\nVmRSS:\t   1024 kB\n"), 1024u * 1024u);
  EXPECT_EQ(resident_bytes_from_status("Name:\tkelm\nXVmRSS:\t5 kB\n"), std::nullopt);
  EXPECT_EQ(resident_bytes_from_status("VmRSS:\t kB\n"), std::nullopt);
  EXPECT_EQ(resident_bytes_from_status(""), std::nullopt);
}

TEST(MergeMemoryBudget, TheSystemProbeKnowsThisMachine) {
  const MemoryProbe probe = system_memory_probe();
  ASSERT_TRUE(probe.physical_memory().has_value());
  const auto footprint = probe.process_footprint();
  ASSERT_TRUE(footprint.has_value());
  EXPECT_GT(*footprint, 0u);
  // Would fail if the memory were unknown, as the budget is then the largest 64-bit value.
  EXPECT_LT(merge_memory_budget(), *probe.physical_memory());
}

}  // namespace
}  // namespace kelm::merge::run
