#include "merge/run/copy_through_flush.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::merge::run {
namespace {

using namespace std::chrono_literals;

struct FakeFlush {
  std::chrono::steady_clock::time_point clock{100s};
  std::chrono::steady_clock::duration tick{};  // added at every reading
  std::vector<std::string> lines;
  std::size_t copies = 0;
  std::size_t fail_at = 0;  // 1-based; 0: never
  bool pruned = false;

  std::expected<PruneResult, error::MergeError> run(std::size_t files) {
    const model::merge::MergePlanEntry entry{
        .target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse("common/a.txt").value()}}};
    const std::vector<model::merge::MergePlanEntry> queued(files, entry);
    FlushSink sink;
    sink.now = [this] { return clock += tick; };
    sink.write = [this](std::string_view line) { lines.emplace_back(line); };
    sink.copy = [this](const model::merge::MergePlanEntry&) -> std::expected<bool, error::MergeError> {
      if (++copies == fail_at) return std::unexpected(error::MergeError::cancelled());
      return copies % 3 == 0;  // every third file is cloned
    };
    const CrossFilePrune prune = [this]() -> std::expected<PruneResult, error::MergeError> {
      pruned = true;
      return PruneResult{{"kept.txt"}, {}};
    };
    return flush_copy_through(input::resolve::InputInventory{}, "/nonexistent", queued, prune, sink);
  }
};

TEST(FlushCopyThrough, QuickFilesReportEveryFiveThousandButNotAfterTheLast) {
  FakeFlush flush;
  const auto result = flush.run(12000);
  ASSERT_TRUE(result);
  EXPECT_TRUE(flush.pruned);
  EXPECT_EQ(result->remaining, PathSet{"kept.txt"});
  ASSERT_EQ(flush.lines.size(), 4u);
  EXPECT_EQ(flush.lines[0], "[merge] copy_through_flush: start files=12000\n");
  EXPECT_TRUE(flush.lines[1].starts_with(
      "[merge] copy_through_flush: progress processed=5000 total=12000 cloned=1666 copied=3334 elapsed_ms=0 "));
  EXPECT_TRUE(flush.lines[2].starts_with("[merge] copy_through_flush: progress processed=10000 "));
  EXPECT_EQ(flush.lines[3], "[merge] copy_through_flush: done elapsed_ms=0 files=12000 cloned=4000 copied=8000\n");
}

TEST(FlushCopyThrough, SlowFilesReportEveryTwoSeconds) {
  FakeFlush flush;
  flush.tick = 1s;
  ASSERT_TRUE(flush.run(5));
  // Readings: start at 1 s, then 2, 3, 4, 5 after files 1-4; lines at 3 s (file 2) and 5 s (file 4).
  ASSERT_EQ(flush.lines.size(), 4u);
  EXPECT_EQ(flush.lines[1],
            "[merge] copy_through_flush: progress processed=2 total=5 cloned=0 copied=2 elapsed_ms=2000 "
            "rate_files_per_second=1.0 eta_seconds=3.0\n");
  EXPECT_TRUE(flush.lines[2].starts_with("[merge] copy_through_flush: progress processed=4 total=5 cloned=1 copied=3"));
  EXPECT_EQ(flush.lines[3], "[merge] copy_through_flush: done elapsed_ms=5000 files=5 cloned=1 copied=4\n");
}

TEST(FlushCopyThrough, OneFilePrintsOnlyStartAndDone) {
  FakeFlush flush;
  flush.tick = 10s;
  ASSERT_TRUE(flush.run(1));
  ASSERT_EQ(flush.lines.size(), 2u);
  EXPECT_TRUE(flush.lines[1].starts_with("[merge] copy_through_flush: done "));
}

TEST(FlushCopyThrough, AFailedCopyEndsBeforeTheDoneLineAndThePruning) {
  FakeFlush flush;
  flush.fail_at = 3;
  EXPECT_FALSE(flush.run(10));
  EXPECT_EQ(flush.copies, 3u);
  EXPECT_EQ(flush.lines.size(), 1u);
  EXPECT_FALSE(flush.pruned);
}

}  // namespace
}  // namespace kelm::merge::run
