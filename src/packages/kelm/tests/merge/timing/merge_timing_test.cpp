/*
 * Checks the timing of a merge from the single stage to the history file. Stages print a start and
 * a done line and are collected by the recording open at that time, while kernel phases add to
 * counters that are read as samples and subtracted. A finished recording is wrapped in an entry,
 * which becomes one JSON line appended to the history. The tests cover failing stages, idle
 * phases, bad text and two threads writing at once.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <expected>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/logging/timing/kernel_phase.h"
#include "kelm/merge/timing/merge_timing_history.h"
#include "kelm/merge/timing/timed_stage.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::timing {
namespace {

// Collects the "[merge] " lines for one scope.
struct CapturedLines {
  std::vector<std::string> lines;
  CapturedLines() {
    // The sink keeps a pointer to this object, so the object must not be copied or moved while the
    // sink is set.
    input::mod_snapshot::set_progress_line_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  // Replaces the sink before lines is destroyed; otherwise a later progress line would be written
  // into a dead vector.
  ~CapturedLines() { input::mod_snapshot::set_progress_line_sink({}); }
};

// Fixed values let a test spell out the whole JSON line; tests that need another input or status
// change the returned entry.
MergeTimingEntry entry_of(FinishedRecording recording) {
  return {"0.0.2", "rules-v0.0.21", "current EU4 playset", "/mods/merged", "exit 0", std::move(recording)};
}

TEST(TimedStage, PrintsStartAndDoneAndRecordsAFailingStageToo) {
  CapturedLines captured;
  const auto recording = TimingRecording::begin();
  // The stage's error is handed back to the caller unchanged, and the stage is still printed as
  // done and recorded.
  const std::expected<int, std::string> failed =
      timed_stage("write_merge_report", [] { return std::expected<int, std::string>(std::unexpected("disk full")); });
  // The third argument turns the result into text that is appended to the done line after the
  // elapsed time.
  const int nodes = timed_stage("build_mod_dag", [] { return 7; },
                                [](const int& n) { return "nodes=" + std::to_string(n) + " diagnostics=0"; });
  const auto finished = recording.finish();

  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(nodes, 7);
  ASSERT_EQ(captured.lines.size(), 4u);
  EXPECT_EQ(captured.lines[0], "[merge] write_merge_report: start\n");
  // The elapsed time differs between runs, so the done lines are checked at their start and end.
  EXPECT_TRUE(captured.lines[1].starts_with("[merge] write_merge_report: done elapsed_ms="));
  EXPECT_TRUE(captured.lines[1].ends_with("\n"));
  EXPECT_EQ(captured.lines[2], "[merge] build_mod_dag: start\n");
  EXPECT_TRUE(captured.lines[3].starts_with("[merge] build_mod_dag: done elapsed_ms="));
  EXPECT_TRUE(captured.lines[3].ends_with(" nodes=7 diagnostics=0\n"));
  ASSERT_EQ(finished.stages.size(), 2u);
  EXPECT_EQ(finished.stages[0].name, "write_merge_report");
  EXPECT_EQ(finished.stages[1].name, "build_mod_dag");
}

TEST(MergeTimingHistory, StagesOutsideARecordingLeaveNothingAndIdleKernelShowsElevenZeros) {
  CapturedLines captured;
  timed_stage("before", [] {});
  const auto recording = TimingRecording::begin();
  // The recording is closed here, so the stage run after it must not reach the finished data, just
  // as the one before begin must not.
  auto finished = recording.finish();
  timed_stage("after", [] {});
  // Replaces the measured times with constants so that the line can be compared exactly.
  finished.started_at_unix_ms = 1765761600000;
  finished.total_ms = 12;

  // No kernel phase runs inside this recording, yet all eleven phases must be written with 0
  // rather than left out.
  const std::string line = merge_timing_history_line(entry_of(finished)).value();
  EXPECT_EQ(line,
            R"({"kelm_version":"0.0.2","analysis_rules_version":"rules-v0.0.21","input":"current EU4 playset",)"
            R"("out_dir":"/mods/merged","status":"exit 0","started_at_unix_ms":1765761600000,"total_ms":12,)"
            R"("stages":[],"kernel_cpu_ms":{"join.canonicalize":0,"join.finish":0,"join.lineage":0,)"
            R"("join.merge":0,"join.normalize":0,"join.render":0,"join.resolve":0,"observe.delta":0,)"
            R"("observe.lineage":0,"observe.match":0,"observe.normalize":0}})"
            "\n");
}

TEST(KernelPhases, MillisecondsBetweenTwoSamplesPerPhase) {
  KernelCounterSample earlier{};
  KernelCounterSample now{};
  // Counters are a thousand times finer than the result and the division rounds down: 2'999 gives
  // 2 and 1'000'000 gives 1000.
  now[static_cast<std::size_t>(KernelPhase::JoinMerge)] = 2'999;
  earlier[static_cast<std::size_t>(KernelPhase::ObserveMatch)] = 5'000;  // a smaller counter now gives 0
  now[static_cast<std::size_t>(KernelPhase::ObserveNormalize)] = 1'000'000;
  // The later sample comes first; swapped arguments would turn the increases into zeros.
  const auto ms = kernel_cpu_ms(now, earlier);
  // Every phase has an entry, even when nothing was counted, and the entries are ordered by name
  // rather than by enumerator.
  ASSERT_EQ(ms.size(), kKernelPhaseCount);
  EXPECT_EQ(ms.begin()->first, "join.canonicalize");
  EXPECT_EQ(ms.rbegin()->first, "observe.normalize");
  EXPECT_EQ(ms.at("join.merge"), 2u);
  EXPECT_EQ(ms.at("observe.match"), 0u);
  EXPECT_EQ(ms.at("observe.normalize"), 1000u);
  EXPECT_EQ(format_kernel_cpu_ms(now, earlier),
            "join.canonicalize_cpu_ms=0 join.finish_cpu_ms=0 join.lineage_cpu_ms=0 join.merge_cpu_ms=2 "
            "join.normalize_cpu_ms=0 join.render_cpu_ms=0 join.resolve_cpu_ms=0 observe.delta_cpu_ms=0 "
            "observe.lineage_cpu_ms=0 observe.match_cpu_ms=0 observe.normalize_cpu_ms=1000");
}

TEST(KernelPhases, TimedPhaseChargesItsCounterEvenWhenItFails) {
  // The counters keep their values from earlier work in this process, so the test looks at the
  // difference and not at the totals.
  const auto before = sample_kernel_counters();
  const auto result = time_kernel_phase(KernelPhase::ObserveLineage, [] {
    // Sleeping uses almost no processor time, yet at least 2000 units are expected below: the
    // counter measures elapsed time in microseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::expected<int, std::string>(std::unexpected("failed to normalize source-delta base: x"));
  });
  EXPECT_FALSE(result.has_value());
  const auto after = sample_kernel_counters();
  const auto phase = static_cast<std::size_t>(KernelPhase::ObserveLineage);
  EXPECT_GE(after[phase] - before[phase], 2000u);
  // A phase that did not run must stay unchanged, which shows that the time went to the right
  // counter.
  EXPECT_EQ(after[static_cast<std::size_t>(KernelPhase::JoinResolve)],
            before[static_cast<std::size_t>(KernelPhase::JoinResolve)]);
}

TEST(MergeTimingHistory, EntryOfThisProcessCarriesTheProgramAndRulesVersions) {
  // Tied to the current version strings, so raising either version means changing this test. The
  // rules version has a further part after the dash, which is left open.
  const auto entry = merge_timing_entry("in", "out", "error", {});
  EXPECT_EQ(entry.kelm_version, "0.0.2");
  EXPECT_TRUE(entry.analysis_rules_version.starts_with("rules-v0.0.22-")) << entry.analysis_rules_version;
  EXPECT_EQ(entry.status, "error");
}

TEST(MergeTimingHistory, FirstAppendCreatesTheTimingsDirectoryUnderTheCacheRoot) {
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;
  // Must be set before the path is asked for, since the path is derived from this variable.
  env.set("KELM_CACHE_ROOT", cache.path().string());
  const auto history = merge_timing_history_path();
  EXPECT_EQ(history, cache.path() / "timings" / "merge-timings.jsonl");
  // Asking for the path must not create the directory; that is left to the first append.
  ASSERT_FALSE(std::filesystem::exists(cache.path() / "timings"));

  ASSERT_TRUE(append_merge_timing(history, entry_of({})).has_value());
  // The second append must extend the file rather than replace it, which gives two newlines in
  // total.
  ASSERT_TRUE(append_merge_timing(history, entry_of({})).has_value());
  const std::string text = kelm::testing::slurp(history);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(MergeTimingHistory, InvalidUtf8IsAnErrorOfKindOtherAndWritesNothing) {
  kelm::testing::TempDir dir;
  auto entry = entry_of({});
  // In UTF-8 the byte E9 starts a three-byte sequence; with nothing after it the text is invalid
  // and cannot be written as JSON.
  entry.input = "caf\xE9";
  const auto appended = append_merge_timing(dir / "t" / "h.jsonl", entry);
  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().kind(), platform::fs::IoError::Kind::Other);
  // The entry must be turned into text before the file is opened, or a failure would leave an
  // empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "t" / "h.jsonl"));
}

TEST(MergeTimingHistory, ConcurrentAppendsNeverInterleaveInsideALine) {
  kelm::testing::TempDir dir;
  const auto history = dir / "timings" / "merge-timings.jsonl";
  const auto append_many = [&](std::string status) {
    auto entry = entry_of({});
    entry.status = std::move(status);
    entry.input = std::string(3000, 'x');  // longer than a pipe buffer's atomic size, still one write
    // A failed assertion leaves this lambda and ends one thread's loop; the missing lines then
    // show in the totals below.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(append_merge_timing(history, entry).has_value());
  };
  std::thread a(append_many, "exit 0");
  std::thread b(append_many, "error");
  // Both threads use history and the lambda by reference, and the file is complete only once both
  // have ended.
  a.join();
  b.join();

  std::ifstream in(history);
  std::string line;
  int lines = 0;
  int errors = 0;
  while (std::getline(in, line)) {
    ++lines;
    // Parsing throws on a torn or mixed line, so reaching the counts means that each line was
    // whole.
    const auto json = nlohmann::json::parse(line);
    if (json.at("status") == "error") ++errors;
  }
  EXPECT_EQ(lines, 2000);
  // Half of the 2000 lines must come from the second thread, so neither writer lost lines to the
  // other.
  EXPECT_EQ(errors, 1000);
}

}  // namespace
}  // namespace kelm::merge::timing
