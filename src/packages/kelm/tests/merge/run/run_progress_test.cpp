/*
 * Drives the progress ticker with a hand-moved clock and a captured writer, so throttling by count
 * and throttling by time can be checked without sleeping. A recorder plugs both callbacks into the
 * state; the tests then tick it and compare the exact lines written. Leaving the clock still
 * isolates the count rule, while moving it past the interval brings out a line after few units.
 */
#include "kelm/merge/run/run_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::merge::run {
namespace {

using namespace std::chrono_literals;

struct RecordingObserver : ProgressObserver {
  std::vector<ProgressEvent> events;
  void update(const ProgressEvent& event) override { events.push_back(event); }
};

// A state whose clock moves only when the test says so and whose lines are kept.
struct Recorder {
  ProgressClock::time_point clock{std::chrono::seconds(100)};
  std::vector<std::string> written;
  ProgressState state;

  // The callbacks capture `this`, so a Recorder must stay where it was built: a copy would still
  // read the first one's clock and append to its lines.
  Recorder(std::size_t total, bool terminal) {
    state.total = total;
    state.stderr_is_terminal = terminal;
    state.last_print = clock;
    state.now = [this] { return clock; };
    state.write = [this](std::string_view text) { written.emplace_back(text); };
  }
};

TEST(ReportProgressTick, QuickUnitsPrintEveryTwoHundredAtAPipe) {
  Recorder r(1000, false);
  RecordingObserver observer;
  r.state.observer = &observer;
  // The clock stands still from here on, so each event reports the same 3s and only the count can
  // cause a line: 1000 / 200 gives five.
  r.state.observer_start = r.clock - 3s;
  for (int i = 0; i < 1000; ++i) report_progress_tick(r.state);
  ASSERT_EQ(r.written.size(), 5u);
  EXPECT_EQ(r.written[0], "[merge] materialize: 200/1000 files (20%)\n");
  EXPECT_EQ(r.written[4], "[merge] materialize: 1000/1000 files (100%)\n");
  ASSERT_EQ(observer.events.size(), 1000u);  // the observer hears every unit
  EXPECT_EQ(observer.events[6].applied, 7u);
  EXPECT_EQ(observer.events[6].total, 1000u);
  EXPECT_EQ(observer.events[6].elapsed, 3s);
  EXPECT_EQ(observer.events[6].stage_code, 0);
  EXPECT_EQ(observer.events[6].phase_code, 2);
}

TEST(ReportProgressTick, SlowUnitsPrintOncePastTheInterval) {
  Recorder r(7, true);
  report_progress_tick(r.state);  // too soon
  r.clock += 199ms;
  report_progress_tick(r.state);  // still too soon
  // This brings the gap to exactly 200ms, which already counts as past the interval. The two
  // silent ticks still count, hence 3/7, and 42.86 is cut to 42.
  r.clock += 1ms;
  report_progress_tick(r.state);
  report_progress_tick(r.state);  // throttled again from the last line
  ASSERT_EQ(r.written.size(), 1u);
  EXPECT_EQ(r.written[0], "\r[merge] materialize: 3/7 files (42%)        ");
}

TEST(ReportProgressTick, NoUnitsReadsAsComplete) {
  Recorder r(0, false);
  r.clock += 1s;
  report_progress_tick(r.state);
  ASSERT_EQ(r.written.size(), 1u);
  EXPECT_EQ(r.written[0], "[merge] materialize: 1/0 files (100%)\n");
}

TEST(FinishProgressLine, EndsOnlyATerminalLine) {
  std::string out;
  const auto write = [&out](std::string_view text) { out += text; };
  finish_progress_line(false, write);
  EXPECT_EQ(out, "");
  finish_progress_line(true, write);
  EXPECT_EQ(out, "\n");
}

}  // namespace
}  // namespace kelm::merge::run
