/*
 * Drives flush_copy_through with a fake clock, a fake copy step and a line collector, so progress
 * lines can be checked to the digit without copying files or waiting. A test sets tick and
 * fail_at, calls run with a number of files, then reads lines, copies and pruned. Progress is
 * reported by count, every 5000 files, or by time, every 2 seconds of the fake clock.
 */
#include "kelm/merge/run/copy_through_flush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace kelm::merge::run {
namespace {

using namespace std::chrono_literals;

struct FakeFlush {
  std::chrono::steady_clock::time_point clock{100s};
  std::chrono::steady_clock::duration tick{};  // added at every reading
  std::vector<std::string> lines;
  std::atomic<std::size_t> copies = 0;
  std::size_t fail_at = 0;  // 1-based position in the queue; 0: never
  bool pruned = false;

  // Queues one entry many times, so a file is known by its place and not by its path. pruned is
  // taken from the success of the call, not from watching the pruning.
  std::expected<PruneResult, error::MergeError> run(std::size_t files) {
    const model::merge::MergePlanEntry entry{
        .target = {model::merge::MergeFileTarget{model::game_path::GamePathBuf::parse("common/a.txt").value()}}};
    const std::vector<model::merge::MergePlanEntry> queued(files, entry);
    FlushSink sink;
    sink.now = [this] { return clock += tick; };
    sink.write = [this](std::string_view line) { lines.emplace_back(line); };
    // Copies run on several threads: the outcome depends on the entry's place in the queue only.
    sink.copy = [this, &queued](const model::merge::MergePlanEntry& e) -> std::expected<bool, error::MergeError> {
      ++copies;
      // Relies on the flush handing over a reference into queued; a copied entry would have no
      // position.
      const auto position = static_cast<std::size_t>(&e - queued.data()) + 1;
      if (position == fail_at) return std::unexpected(error::MergeError::cancelled());
      return position % 3 == 0;  // every third file is cloned
    };
    const input::resolve::InputInventory inventory;
    const std::set<std::string> replaced;
    model::merge::MergeReport report;
    auto result = flush_copy_through(inventory, "/nonexistent", queued, {inventory, replaced}, report, sink);
    pruned = result.has_value();
    return result;
  }
};

// With tick at 0 no time passes, so the count alone triggers. Of 5000 files, 5000 / 3 = 1666 are
// cloned and 3334 copied. The 12000 entries share one path, hence the single element in remaining.
TEST(FlushCopyThrough, QuickFilesReportEveryFiveThousandButNotAfterTheLast) {
  FakeFlush flush;
  const auto result = flush.run(12000);
  ASSERT_TRUE(result);
  EXPECT_TRUE(flush.pruned);
  EXPECT_EQ(result->remaining, PathSet{"common/a.txt"});  // not staged: nothing to compare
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
  // 2 files in 2 s make a rate of 1.0, so the 3 left need 3.0 s. The first clone is file 3. The
  // done line takes a sixth reading, 5 s after the start.
  EXPECT_EQ(flush.lines[1],
            "[merge] copy_through_flush: progress processed=2 total=5 cloned=0 copied=2 elapsed_ms=2000 "
            "rate_files_per_second=1.0 eta_seconds=3.0\n");
  EXPECT_TRUE(flush.lines[2].starts_with("[merge] copy_through_flush: progress processed=4 total=5 cloned=1 copied=3"));
  EXPECT_EQ(flush.lines[3], "[merge] copy_through_flush: done elapsed_ms=5000 files=5 cloned=1 copied=4\n");
}

// Ten seconds exceed the two-second interval, but the one file is also the last, after which no
// progress line is due.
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
  EXPECT_EQ(flush.lines.size(), 1u);
  EXPECT_FALSE(flush.pruned);
}

TEST(FlushCopyThrough, AFailureInALaterBatchReportsTheProgressBeforeIt) {
  FakeFlush flush;
  // A full batch further on than 5001, so whatever the batch size, the failure cannot share a
  // batch with file 5000.
  flush.fail_at = 5001 + kFlushBatchFiles;
  EXPECT_FALSE(flush.run(12000));
  // Nothing after the batch that holds the failure is copied.
  const std::size_t failing_batch_end = (flush.fail_at - 1) / kFlushBatchFiles * kFlushBatchFiles + kFlushBatchFiles;
  // If a batch were 100 files, file 5101 would fail and the end would be 5200: the files after the
  // failing one in its batch are still attempted and counted.
  EXPECT_EQ(flush.copies, failing_batch_end);
  ASSERT_EQ(flush.lines.size(), 2u);
  EXPECT_TRUE(flush.lines[1].starts_with("[merge] copy_through_flush: progress processed=5000 "));
  EXPECT_FALSE(flush.pruned);
}

}  // namespace
}  // namespace kelm::merge::run
