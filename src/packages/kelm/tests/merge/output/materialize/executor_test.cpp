/*
 * Runs execute_units with fake operations and checks on which thread units are analysed, in what
 * order they are applied and which log lines appear. A scenario sets fields of a Fake, run() turns
 * them into a config and a set of operations, and the scenario's check reads what was recorded
 * once run() has returned. Workers and the calling thread share these records, so the lists are
 * filled under one mutex and the running counters are atomic. The executor reads time from a fake
 * clock, which lets units last ten seconds without a real wait, while the sleeps in the scenarios
 * are real and keep units in flight long enough to overlap.
 */
#include "kelm/merge/output/materialize/executor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace kelm::merge::output::materialize::executor {
namespace {

using namespace std::chrono_literals;

// Both analyse operations build this type, and on_caller tells which one did, so apply can record
// whose result it was given. The held value is what the executor is told the analysis occupies
// while it waits for its turn.
struct FakeAnalysis : UnitAnalysis {
  std::size_t unit = 0;
  bool on_caller = false;
  std::uint64_t held = 0;
  std::uint64_t held_bytes() const override { return held; }
};

// Fake operations that record what the executor asks of them.
struct Fake {
  // The defaults describe a run with no limits and no special units, so a scenario sets just the
  // fields it is about.
  std::size_t units = 10;
  std::size_t workers = 4;
  std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
  std::function<std::uint64_t(std::size_t)> estimate = [](std::size_t) { return 1; };
  std::function<bool(std::size_t)> runs_on_caller = [](std::size_t) { return false; };
  std::function<void(Fake&, std::size_t)> on_worker = [](Fake&, std::size_t) {};
  std::function<bool(std::size_t)> needs_caller = [](std::size_t) { return false; };
  // While unset it compares unequal to every unit number, so apply does not fail by default.
  std::optional<std::size_t> fail_apply_at;
  // Work for the calling thread while it waits; returns whether any is left.
  std::function<bool(Fake&, std::size_t turn)> while_waiting;
  std::vector<std::size_t> waiting_turns;  // the turn of each call, with the units applied by then
  std::vector<std::size_t> applied_when_waiting;
  std::uint64_t held = 0;  // what each worker's analysis holds
  // Raised after on_worker has returned, so a unit still blocked inside on_worker is not counted.
  std::atomic<std::size_t> analysed_on_workers{0};

  analyze::CancellationToken token;
  std::atomic<std::int64_t> clock_ns{0};
  std::mutex mutex;
  std::vector<std::size_t> applied;
  std::vector<bool> applied_from_caller;
  std::vector<std::string> lines;
  std::vector<std::size_t> caller_analysed;
  std::atomic<int> running{0};
  int max_running = 0;
  // Set from both sides: by a worker that starts during a caller analysis, and by a caller
  // analysis that starts while a worker is still running.
  bool worker_started_while_caller_ran = false;
  std::atomic<bool> caller_running{false};
  std::size_t max_outstanding = 0;
  std::set<std::string> worker_names;
  // Overwritten by each worker analysis, so it holds the stack size of the last thread that wrote
  // it.
  std::size_t worker_stack = 0;
  bool caller_ops_on_worker = false;

  // Time seen by every thread, plus time that passes only on the calling thread (for a unit's
  // own duration, whatever the other workers do meanwhile).
  static std::int64_t& thread_ns() {
    // Starts at zero in each thread and is not reset between Fake objects, so only the difference
    // of two readings on one thread is a duration.
    static thread_local std::int64_t ns = 0;
    return ns;
  }
  // Sums the shared and the thread's own time. After advance(12500ms) every thread reads 12.5 s
  // more; after advance_this_thread(10000ms) only the thread that called it reads 10 s more.
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock_ns.load() + thread_ns()));
  }
  void advance(std::chrono::nanoseconds by) { clock_ns += by.count(); }
  static void advance_this_thread(std::chrono::nanoseconds by) { thread_ns() += by.count(); }

  // The records are not cleared here, so a Fake is meant for one run. The lambdas hold this and
  // locals of run() by reference, which works because execute_units is called before they go out
  // of scope.
  std::expected<void, error::MergeError> run() {
    ExecutorConfig config;
    config.workers = workers;
    config.unit_count = units;
    config.memory_budget_bytes = budget;
    config.estimate_memory = [&](std::size_t unit) {
      const std::lock_guard lock(mutex);
      // Counts the units asked for but not yet applied: with unit 9 asked and 4 applied it is 9 +
      // 1 - 4 = 6. The subtraction is unsigned, so it relies on a unit's estimate being asked
      // before that unit is applied.
      max_outstanding = std::max(max_outstanding, unit + 1 - applied.size());
      check_caller_thread();
      return estimate(unit);
    };
    config.runs_on_caller = runs_on_caller;
    config.unit_name = [](std::size_t unit) { return fmt::format("u{}", unit); };
    config.now = [&] { return now(); };
    config.error_line = [&](std::string_view line) {
      const std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
    UnitOperations ops;
    ops.analyse_on_worker = [&](std::size_t unit) -> AnalysisPtr {
      // The value is kept in a local, so the maximum uses the count at this thread's own start
      // even if others change it before the lock is taken.
      const int now_running = ++running;
      {
        const std::lock_guard lock(mutex);
        max_running = std::max(max_running, now_running);
        if (caller_running) worker_started_while_caller_ran = true;
        char name[32] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof(name));
        worker_names.insert(name);
        pthread_attr_t attr;
        ::pthread_getattr_np(::pthread_self(), &attr);
        ::pthread_attr_getstacksize(&attr, &worker_stack);
        ::pthread_attr_destroy(&attr);
      }
      // Called without the mutex, so that workers really overlap and a callback may take the mutex
      // itself. An exception from it leaves this lambda and reaches the executor in place of an
      // analysis.
      on_worker(*this, unit);
      // Lowered before the result is handed back, so a caller analysis that begins after the
      // executor has received it does not see this unit as running.
      --running;
      ++analysed_on_workers;
      auto analysis = std::make_unique<FakeAnalysis>();
      analysis->unit = unit;
      analysis->held = held;
      return analysis;
    };
    ops.analyse_on_caller = [&](std::size_t unit) -> AnalysisPtr {
      // Set before running is read, while a worker raises running before it reads caller_running.
      // With this order on both sides, at least one of two overlapping analyses sees the other and
      // sets the flag.
      caller_running = true;
      {
        const std::lock_guard lock(mutex);
        caller_analysed.push_back(unit);
        if (running != 0) worker_started_while_caller_ran = true;
      }
      check_caller_thread();
      // Keeps a repeated analysis open for 20 ms, so that a worker starting in the meantime would
      // be noticed.
      std::this_thread::sleep_for(workers > 1 && needs_caller(unit) ? 20ms : 0ms);
      caller_running = false;
      auto analysis = std::make_unique<FakeAnalysis>();
      analysis->unit = unit;
      analysis->on_caller = true;
      return analysis;
    };
    ops.needs_caller = [&](const UnitAnalysis& a) { return needs_caller(static_cast<const FakeAnalysis&>(a).unit); };
    ops.apply = [&](std::size_t unit, AnalysisPtr a) -> std::expected<void, error::MergeError> {
      check_caller_thread();
      // Fails before anything is recorded, so with fail_apply_at = 7 the applied list ends at unit
      // 6.
      if (unit == fail_apply_at) return std::unexpected(error::MergeError::validation(std::nullopt, "apply failed"));
      const std::lock_guard lock(mutex);
      // Records the unit stored in the analysis and not the argument, so a result handed over at
      // the wrong turn shows up as a wrong order.
      applied.push_back(static_cast<FakeAnalysis&>(*a).unit);
      applied_from_caller.push_back(static_cast<FakeAnalysis&>(*a).on_caller);
      return {};
    };
    if (while_waiting) {
      ops.while_waiting = [&](std::size_t turn) {
        check_caller_thread();
        {
          const std::lock_guard lock(mutex);
          waiting_turns.push_back(turn);
          applied_when_waiting.push_back(applied.size());
        }
        // The turn is recorded before the callback runs, so a callback that counts turns includes
        // the present call. A test for fewer than 3 is thus true at the first two calls and false
        // at the third, which makes three calls in all.
        return while_waiting(*this, turn);
      };
    }
    return execute_units(config, token, ops);
  }

  // Tells workers by their thread name, so it depends on the prefix that the scenario about worker
  // names checks. The flag is only ever raised, so one wrong call stays visible to the end.
  void check_caller_thread() {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof(name));
    if (std::string_view(name).starts_with("kelm-merge-")) caller_ops_on_worker = true;
  }
};

// The numbers 0 to n - 1, which is the expected apply order: units are applied by number, whatever
// order their analyses finish in.
std::vector<std::size_t> iota(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

struct ExecutorCase {
  std::string name;
  std::function<void(Fake&)> setup;
  std::function<void(Fake&, const std::expected<void, error::MergeError>&)> check;
};

std::vector<ExecutorCase> executor_cases() {
  return {
      {"no units, no operation", [](Fake& f) {
         f.units = 0;
         // Throws if it is called, so a run that passes also shows that no estimate is asked for
         // when there are no units.
         f.estimate = [](std::size_t) -> std::uint64_t { throw std::logic_error("asked"); };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_TRUE(f.applied.empty());
       }},
      {"one worker analyses everything on the caller", [](Fake& f) { f.workers = 1; },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.caller_analysed, iota(10));
         EXPECT_TRUE(f.worker_names.empty());
       }},
      {"workers are named and have big stacks", [](Fake& f) { f.units = 2000; },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(2000));
         // Which workers receive jobs depends on scheduling, so one of two names is enough here,
         // and the loop below checks the prefix of those that did run.
         EXPECT_TRUE(f.worker_names.contains("kelm-merge-0") || f.worker_names.contains("kelm-merge-1"));
         for (const std::string& name : f.worker_names) EXPECT_TRUE(name.starts_with("kelm-merge-")) << name;
         EXPECT_GE(f.worker_stack, kWorkerStackBytes);
         EXPECT_FALSE(f.caller_ops_on_worker);
       }},
      {"a long first unit does not hold the workers back from the small units after it", [](Fake& f) {
         f.units = 3000;
         f.on_worker = [](Fake& fake, std::size_t unit) {
           if (unit != 0) return;
           // Uses the real clock, since nothing advances the fake one here. Unit 0 waits for the
           // other 3000 - 1 = 2999 units; if the executor stopped handing out units until unit 0
           // was applied, the count would not be reached and the deadline would end the wait.
           const auto until = std::chrono::steady_clock::now() + 10s;
           while (fake.analysed_on_workers < 2999 && std::chrono::steady_clock::now() < until)
             std::this_thread::sleep_for(1ms);
           if (fake.analysed_on_workers < 2999) fake.caller_ops_on_worker = true;  // reuse as a fault flag
         };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(3000));
         EXPECT_FALSE(f.caller_ops_on_worker) << "the other units waited for the first";
       }},
      {"analyses waiting for their turn stay within what they may hold", [](Fake& f) {
         f.units = 400;
         // Two such analyses fill one worker's share. With four workers that makes 8 held and 64
         // queued, and one more for the unit whose estimate is being asked, so at most 73 may be
         // outstanding.
         f.held = kHeldBytesPerWorker / 2;
         // Unit 0 is slow, so finished analyses of later units pile up behind it and the bound
         // comes into play.
         f.on_worker = [](Fake&, std::size_t unit) { std::this_thread::sleep_for(unit == 0 ? 50ms : 0ms); };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(400));
         // Two held per worker, and the jobs queued (16 per worker) when the bound was reached.
         EXPECT_LE(f.max_outstanding, 4u * 2u + 4u * 16u + 1u);
       }},
      {"an estimate above the budget runs alone", [](Fake& f) {
         f.budget = 100;
         // Three units of 30 make 90 and fit the budget of 100, while a fourth would make 120, so
         // at most three of the four workers are busy. Unit 4 can never fit and has to run by
         // itself instead of waiting for ever.
         f.estimate = [](std::size_t unit) -> std::uint64_t { return unit == 4 ? 1000 : 30; };
         f.on_worker = [](Fake& fake, std::size_t unit) {
           // The count already includes unit 4 itself, so alone means 1.
           if (unit == 4 && fake.running != 1) fake.worker_started_while_caller_ran = true;  // reuse as a fault flag
           std::this_thread::sleep_for(1ms);
         };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(10));
         EXPECT_FALSE(f.worker_started_while_caller_ran);
         EXPECT_LE(f.max_running, 3);
       }},
      {"units for the caller run on the caller at their turn",
       [](Fake& f) { f.runs_on_caller = [](std::size_t unit) { return unit % 3 == 0; }; },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(10));
         EXPECT_EQ(f.caller_analysed, (std::vector<std::size_t>{0, 3, 6, 9}));
       }},
      {"needs_caller pauses the workers and the caller's analysis is applied", [](Fake& f) {
         f.units = 40;
         f.needs_caller = [](std::size_t unit) { return unit == 3; };
         f.on_worker = [](Fake&, std::size_t) { std::this_thread::sleep_for(1ms); };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(40));
         EXPECT_EQ(f.caller_analysed, (std::vector<std::size_t>{3}));
         // The index is a unit number only because applied was found equal to iota(40) above.
         EXPECT_TRUE(f.applied_from_caller[3]);
         EXPECT_FALSE(f.applied_from_caller[4]);
         EXPECT_FALSE(f.worker_started_while_caller_ran);
         EXPECT_EQ(f.lines, (std::vector<std::string>{"[merge] materialize: analyzing u3 again for its prompt"}));
       }},
      {"the caller works while a slow unit keeps it waiting, until no work is left", [](Fake& f) {
         f.units = 6;
         f.on_worker = [](Fake&, std::size_t unit) { std::this_thread::sleep_for(unit == 2 ? 300ms : 0ms); };
         // Three pieces of work, all while the slow unit is waited for.
         f.while_waiting = [](Fake& fake, std::size_t) { return std::ranges::count(fake.waiting_turns, 2u) < 3; };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         EXPECT_EQ(f.applied, iota(6));
         ASSERT_FALSE(f.waiting_turns.empty());
         EXPECT_EQ(std::ranges::count(f.waiting_turns, 2u), 3) << "asked again after the work ran out";
         // Waits for units 0 or 1 may come first in the list. They add no 2 to the count, so the
         // callback still reports work left, and it runs out only at turn 2.
         EXPECT_EQ(f.waiting_turns.back(), 2u);
         // The unit waited for is the slow one: every unit before it is applied by then.
         EXPECT_EQ(f.applied_when_waiting.back(), 2u);
         EXPECT_FALSE(f.caller_ops_on_worker);
       }},
      {"an apply error ends the call", [](Fake& f) { f.fail_apply_at = 7; },
       [](Fake& f, const auto& r) {
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().message, "apply failed");
         EXPECT_EQ(f.applied, iota(7));
       }},
      {"cancelling while waiting for a slow unit", [](Fake& f) {
         f.on_worker = [](Fake& fake, std::size_t unit) {
           if (unit != 0) return;
           // Cancelled from the worker while unit 0 is unfinished. Unit 0 has the first turn, so
           // nothing can have been applied when the caller notices.
           fake.token.cancel();
           std::this_thread::sleep_for(50ms);
         };
       },
       [](Fake& f, const auto& r) {
         ASSERT_FALSE(r);
         EXPECT_EQ(r.error().kind, error::MergeError::Kind::Cancelled);
         EXPECT_TRUE(f.applied.empty());
       }},
      {"a unit of 10 seconds gets a done line, one of 9.9 none", [](Fake& f) {
         f.units = 2;
         f.workers = 2;
         // Time passes on the worker's own clock, so overlapping units do not lengthen each other.
         // If one worker takes both, its clock reaches 19.9 s, but the two differences are still
         // 9.9 s and 10 s. The limit is inclusive: exactly 10000 ms earns a line.
         f.on_worker = [](Fake&, std::size_t unit) { Fake::advance_this_thread(unit == 0 ? 9900ms : 10000ms); };
       },
       [](Fake& f, const auto& r) {
         EXPECT_TRUE(r);
         std::vector<std::string> done;
         for (const auto& line : f.lines)
           if (line.find("unit done") != std::string::npos) done.push_back(line);
         ASSERT_EQ(done.size(), 1u) << ::testing::PrintToString(f.lines);
         EXPECT_TRUE(done[0].starts_with("[merge] materialize: unit done u1 on kelm-merge-")) << done[0];
         EXPECT_TRUE(done[0].ends_with(" elapsed_ms=10000")) << done[0];
       }},
  };
}

TEST(ExecuteUnitsTest, Scenarios) {
  for (const ExecutorCase& c : executor_cases()) {
    SCOPED_TRACE(c.name);
    // A new Fake for each case keeps records apart. A failed ASSERT inside a check leaves only
    // that lambda, so the remaining cases still run.
    Fake fake;
    c.setup(fake);
    const auto result = fake.run();
    c.check(fake, result);
  }
}

TEST(ExecuteUnitsTest, AWorkerExceptionSurfacesAfterEarlierUnitsAreApplied) {
  Fake fake;
  fake.on_worker = [](Fake&, std::size_t unit) {
    if (unit == 5) throw std::runtime_error("unit 5 broke");
  };
  EXPECT_THROW((void)fake.run(), std::runtime_error);
  // Units after 5 may already have been analysed, but none of them is applied, because the
  // exception surfaces at the turn of unit 5.
  EXPECT_EQ(fake.applied, iota(5));
}

TEST(ExecuteUnitsTest, LongRunningUnitsAreListedEveryTenSeconds) {
  Fake fake;
  fake.units = 1;
  fake.workers = 2;
  fake.on_worker = [](Fake& f, std::size_t unit) {
    if (unit != 0) return;
    // Moves the shared clock, because the calling thread has to see the 12.5 s too in order to
    // list the unit.
    f.advance(12500ms);
    // Stay in flight until the coordinator has listed this unit.
    for (int i = 0; i < 500; ++i) {
      {
        // The lock ends before the sleep, since error_line needs the same mutex to add the line
        // awaited here. The wait gives up after 500 rounds of 10 ms, about 5 s.
        const std::lock_guard lock(f.mutex);
        if (!f.lines.empty()) return;
      }
      std::this_thread::sleep_for(10ms);
    }
  };
  ASSERT_TRUE(fake.run());
  ASSERT_FALSE(fake.lines.empty());
  EXPECT_TRUE(fake.lines[0] ==
                  "[merge] materialize: in flight=1 applied=0/1 analyzed_ahead=0 long-running: u0 on kelm-merge-0 for 12.5s" ||
              fake.lines[0] ==
                  "[merge] materialize: in flight=1 applied=0/1 analyzed_ahead=0 long-running: u0 on kelm-merge-1 for 12.5s")
      << fake.lines[0];
}

TEST(ExecuteUnitsTest, NoProgressLineWhileNoUnitIsSlow) {
  Fake fake;
  fake.units = 50;
  // Each unit stays below ten seconds, and the time passes only on the workers' clocks, not on the
  // calling thread's.
  fake.on_worker = [](Fake&, std::size_t) { Fake::advance_this_thread(9s); };
  ASSERT_TRUE(fake.run());
  for (const std::string& line : fake.lines) EXPECT_EQ(line.find("long-running"), std::string::npos) << line;
}

TEST(DescribeInFlightUnitsTest, LongestFirstAtMostFour) {
  // Of five units, e with 10 s is the shortest and is dropped. The units a and c tie at 11 s and
  // keep their input order.
  const std::vector<InFlightUnit> units{{"a", 0, 11s}, {"b", 1, 12500ms}, {"c", 2, 11s}, {"d", 3, 30s}, {"e", 4, 10s}};
  EXPECT_EQ(describe_in_flight_units(units),
            "d on kelm-merge-3 for 30.0s; b on kelm-merge-1 for 12.5s; a on kelm-merge-0 for 11.0s; c on kelm-merge-2 for 11.0s");
}

}  // namespace
}  // namespace kelm::merge::output::materialize::executor
