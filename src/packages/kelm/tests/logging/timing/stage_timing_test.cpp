/*
 * Checks that stages are kept only between begin and finish of a recording, and that durations
 * become whole milliseconds.
 */
#include "kelm/logging/timing/stage_timing.h"

#include <gtest/gtest.h>

namespace kelm::merge::timing {
namespace {

TEST(StageTiming, RecordsOnlyWhileARecordingIsActiveAndInOrder) {
  record_stage("before", Clock::now());
  const auto recording = TimingRecording::begin();
  const auto early = Clock::now() - std::chrono::seconds(5);
  record_stage("first", Clock::now());
  // Stages keep the order in which they were recorded, not started. This one began five seconds
  // before the recording, so its start is held at 0 while its elapsed time keeps the full 5000 ms.
  record_stage("started before the recording", early);
  const auto finished = recording.finish();
  record_stage("after", Clock::now());

  ASSERT_EQ(finished.stages.size(), 2u);
  EXPECT_EQ(finished.stages[0].name, "first");
  EXPECT_EQ(finished.stages[1].name, "started before the recording");
  EXPECT_EQ(finished.stages[1].start_ms, 0u);
  EXPECT_GE(finished.stages[1].elapsed_ms, 5000u);
  EXPECT_GT(finished.started_at_unix_ms, 0u);

  // A later recording starts empty: nothing from outside a recording leaks into it.
  const auto next = TimingRecording::begin();
  EXPECT_TRUE(next.finish().stages.empty());
}

TEST(StageTiming, MillisecondsAreTruncatedAndNeverNegative) {
  // 1999 microseconds are 1.999 ms, cut to 1 rather than rounded to 2.
  EXPECT_EQ(duration_ms(std::chrono::microseconds(1999)), 1u);
  EXPECT_EQ(duration_ms(std::chrono::seconds(3) + std::chrono::nanoseconds(999'999)), 3000u);
  EXPECT_EQ(duration_ms(-std::chrono::seconds(1)), 0u);
}

}  // namespace
}  // namespace kelm::merge::timing
