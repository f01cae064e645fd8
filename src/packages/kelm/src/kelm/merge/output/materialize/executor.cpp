/*
 * Runs analyses on worker threads and applies their results on the calling thread. Unit numbers go
 * out through a job queue, and workers answer with a message when an analysis starts and another
 * when it finishes. The coordinator books these messages, parks results that come before their
 * turn, and sends more units as memory and queue limits allow. Job queue, result queue and pause
 * state each have their own mutex; the coordinator's bookkeeping belongs to the calling thread
 * alone. The workers must be joined before the shared pool is destroyed. With one worker or none
 * configured, no thread is started and each unit is analysed and applied in turn.
 */
#include "kelm/merge/output/materialize/executor.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "kelm/merge/resolution/terminal_text.h"
#include "kelm/platform/fs/error.h"
#include "kelm/platform/fs/io_error.h"

namespace kelm::merge::output::materialize::executor {
namespace {

using Instant = std::chrono::steady_clock::time_point;
using error::MergeError;
using Result = std::expected<void, MergeError>;

// Serves twice: as the age from which a unit counts as slow, and as the shortest gap between two
// progress lines.
constexpr auto kSlowUnit = std::chrono::seconds(10);
// Bounds each wait, so that cancellation and progress are looked at about once a second even when
// no worker sends anything.
constexpr auto kResultWait = std::chrono::seconds(1);
constexpr std::size_t kListedUnits = 4;
// Units sent to the pool and not yet finished, per worker: enough that no worker runs out of jobs
// while the calling thread applies a large unit, few enough that the bound on what finished
// analyses hold takes effect soon.
constexpr std::size_t kQueuedPerWorker = 16;

MergeError workers_gone() {
  return MergeError::validation(std::nullopt, "internal error: merge workers exited before every unit was analyzed");
}

std::string thread_name(std::size_t worker) { return fmt::format("kelm-merge-{}", worker); }

// When the analysis throws, panic is set and analysis stays null, so readers must test one before
// using the other.
struct Outcome {
  AnalysisPtr analysis;
  std::exception_ptr panic;  // what the worker's analysis threw
  std::uint64_t held_bytes = 0;  // charged while the analysis waits for its turn
};

// A Started message leaves outcome and elapsed empty; the Finished message for the same unit fills
// both and repeats the start time.
struct WorkerMessage {
  enum class Kind { Started, Finished } kind = Kind::Started;
  std::size_t unit = 0;
  std::size_t worker = 0;
  Instant started{};
  Outcome outcome;
  std::chrono::nanoseconds elapsed{};
};

// Guarded by one mutex; every change wakes all waiters.
struct PauseState {
  std::mutex mutex;
  std::condition_variable changed;
  // Workers now between enter_analysis and leave_analysis. A pause takes hold when this reaches 0.
  std::size_t active = 0;
  bool paused = false;
  // Once set it is not cleared: from then on workers drop the units they take.
  bool stop = false;
};

// The pool's channels and the state its workers share with the coordinator.
struct Pool {
  // These pointers are set before the first worker is spawned and stay unchanged, which is why
  // workers read them without a lock.
  const ExecutorConfig* config = nullptr;
  const analyze::CancellationToken* token = nullptr;
  const UnitOperations* operations = nullptr;

  std::mutex jobs_mutex;
  std::condition_variable jobs_ready;
  std::deque<std::size_t> jobs;
  bool jobs_closed = false;

  // Guards the results and live_workers together, so that "queue empty and nobody left to fill it"
  // can be tested as one condition.
  std::mutex results_mutex;
  std::condition_variable results_ready;
  std::deque<WorkerMessage> results;
  std::size_t live_workers = 0;

  PauseState pause;

  void wake_all() { pause.changed.notify_all(); }
  void send(WorkerMessage message) {
    {
      const std::lock_guard lock(results_mutex);
      results.push_back(std::move(message));
    }
    results_ready.notify_one();
  }
  // Returns false when no worker is left, since a unit queued then would never be analysed and the
  // caller would wait for it in vain. Both mutexes are held at once, jobs before results; any new
  // code that needs both must keep that order to avoid a deadlock.
  bool dispatch(std::size_t unit) {
    {
      const std::lock_guard lock(jobs_mutex);
      const std::lock_guard live(results_mutex);
      if (live_workers == 0) return false;
      jobs.push_back(unit);
    }
    jobs_ready.notify_one();
    return true;
  }
  std::optional<std::size_t> next_job() {
    std::unique_lock lock(jobs_mutex);
    // Closing the queue does not discard its contents: remaining units are still handed out, and
    // nullopt, which ends the worker, comes when the queue is both closed and empty.
    jobs_ready.wait(lock, [&] { return !jobs.empty() || jobs_closed; });
    if (jobs.empty()) return std::nullopt;
    const std::size_t unit = jobs.front();
    jobs.pop_front();
    return unit;
  }
};

// True when the unit may be analysed now; false to skip it.
bool enter_analysis(Pool& pool) {
  if (pool.token->is_cancelled()) return false;
  std::unique_lock lock(pool.pause.mutex);
  pool.pause.changed.wait(lock, [&] { return !pool.pause.paused || pool.pause.stop; });
  if (pool.pause.stop) return false;
  // Counted under the same lock that saw the pool unpaused. Otherwise a pause could find active at
  // 0 just as this worker begins.
  ++pool.pause.active;
  return true;
}

// The wake-up is what lets a waiting pause notice that the last active analysis has ended.
void leave_analysis(Pool& pool) {
  {
    const std::lock_guard lock(pool.pause.mutex);
    --pool.pause.active;
  }
  pool.wake_all();
}

void worker_loop(Pool& pool, std::size_t worker) {
  while (const auto unit = pool.next_job()) {
    // The unit is dropped without a message. That happens on cancellation or stop, both of which
    // end the run, so nobody waits for its result. The loop goes on in order to empty the queue.
    if (!enter_analysis(pool)) continue;
    // The token may have been cancelled while this worker sat out a pause. The unit has been
    // counted as active by now, so it must be counted out again.
    if (pool.token->is_cancelled()) {
      leave_analysis(pool);
      continue;
    }
    const Instant started = pool.config->now();
    pool.send(WorkerMessage{.kind = WorkerMessage::Kind::Started, .unit = *unit, .worker = worker, .started = started,
                            .outcome = {}, .elapsed = {}});
    Outcome outcome;
    try {
      outcome.analysis = pool.operations->analyse_on_worker(*unit);
    } catch (...) {
      // An exception that left the thread's start function would end the process. It is carried to
      // the calling thread instead.
      outcome.panic = std::current_exception();
    }
    // Comes before the Finished message, so a pause can take hold while that message is still on
    // its way; the coordinator picks it up later.
    leave_analysis(pool);
    pool.send(WorkerMessage{.kind = WorkerMessage::Kind::Finished, .unit = *unit, .worker = worker, .started = started,
                            .outcome = std::move(outcome), .elapsed = pool.config->now() - started});
  }
}

struct WorkerStart {
  Pool* pool;
  std::size_t worker;
};

void* worker_main(void* raw) {
  // Takes over the object that spawn releases once the thread exists.
  const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(raw));
  ::pthread_setname_np(::pthread_self(), thread_name(start->worker).c_str());
  worker_loop(*start->pool, start->worker);
  {
    // The worker has queued its last message by now, so a count of 0 means that no further result
    // can arrive. The wake-up below lets a waiting coordinator see it at once.
    const std::lock_guard lock(start->pool->results_mutex);
    --start->pool->live_workers;
  }
  start->pool->results_ready.notify_all();
  return nullptr;
}

// Stops the pool and joins every worker, on every way out of the coordinator: workers skip
// what is left in the queue and exit once it is empty.
class PoolThreads {
 public:
  explicit PoolThreads(Pool& pool) : pool_(pool) {}
  PoolThreads(const PoolThreads&) = delete;
  PoolThreads& operator=(const PoolThreads&) = delete;
  // Workers can block in two places, the pause and the job queue, so each gets its flag and its
  // wake-up. Stop is set first: with the queue merely closed, workers would analyse everything
  // left in it. An analysis already running is not interrupted, and the join waits for it.
  ~PoolThreads() {
    {
      const std::lock_guard lock(pool_.pause.mutex);
      pool_.pause.stop = true;
    }
    pool_.wake_all();
    {
      const std::lock_guard lock(pool_.jobs_mutex);
      pool_.jobs_closed = true;
    }
    pool_.jobs_ready.notify_all();
    for (const pthread_t thread : threads_) ::pthread_join(thread, nullptr);
  }

  // The system's error code when the thread cannot be created.
  int spawn(std::size_t worker) {
    pthread_attr_t attr;
    ::pthread_attr_init(&attr);
    ::pthread_attr_setstacksize(&attr, kWorkerStackBytes);
    auto start = std::make_unique<WorkerStart>(WorkerStart{&pool_, worker});
    {
      const std::lock_guard lock(pool_.results_mutex);
      // Counted before the thread exists, so that the worker's own decrement on exit cannot come
      // first and wrap the unsigned count. A failed creation takes it back.
      ++pool_.live_workers;
    }
    pthread_t thread{};
    const int code = ::pthread_create(&thread, &attr, &worker_main, start.get());
    ::pthread_attr_destroy(&attr);
    if (code != 0) {
      const std::lock_guard lock(pool_.results_mutex);
      --pool_.live_workers;
      return code;
    }
    // The thread owns the object from here and may already have deleted it; release gives up the
    // pointer without touching it. On failure the unique_ptr still frees it.
    start.release();
    threads_.push_back(thread);
    return 0;
  }

 private:
  Pool& pool_;
  std::vector<pthread_t> threads_;
};

// Holds the workers still while one unit is analysed again on the calling thread.
class Paused {
 public:
  // The flag is raised first so that no new analysis begins, then the running ones are waited for.
  // The wait gives up the mutex, which leave_analysis needs to count down.
  explicit Paused(PauseState& state) : state_(state) {
    std::unique_lock lock(state_.mutex);
    state_.paused = true;
    state_.changed.notify_all();
    state_.changed.wait(lock, [&] { return state_.active == 0; });
  }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;
  ~Paused() {
    {
      const std::lock_guard lock(state_.mutex);
      state_.paused = false;
      // When the analysis on the calling thread throws, stop is set under the same lock that lifts
      // the pause. Held workers then skip their units instead of starting work for a run that is
      // ending.
      if (std::uncaught_exceptions() > 0) state_.stop = true;
    }
    state_.changed.notify_all();
  }

 private:
  PauseState& state_;
};

// Units below next_apply_ are applied. Those from there up to next_dispatch_ are in flight, parked
// in ahead_, or left for the calling thread. The run needs at least one unit; execute_units
// returns early for none.
class Coordinator {
 public:
  Coordinator(Pool& pool, const ExecutorConfig& config, const analyze::CancellationToken& token,
              const UnitOperations& operations)
      : pool_(pool), config_(config), token_(token), operations_(operations), last_progress_(config.now()) {}

  Result run() {
    bool check_cancel = true;
    for (;;) {
      if (check_cancel && token_.is_cancelled()) return std::unexpected(MergeError::cancelled());
      check_cancel = true;
      // Repeated in every round, so that workers have units to analyse while this thread is busy
      // with its own analysis or with applying.
      if (auto dispatched = dispatch(); !dispatched) return dispatched;
      const std::size_t unit = next_apply_;
      std::optional<Result> applied;
      if (config_.runs_on_caller(unit)) {
        applied = operations_.apply(unit, operations_.analyse_on_caller(unit));
      } else if (auto ready = ahead_.extract(unit)) {
        // The charge is dropped before applying, which gives the next dispatch room. Clamping
        // keeps the unsigned total from wrapping.
        held_bytes_ -= std::min(held_bytes_, ready.mapped().held_bytes);
        applied = apply_ahead(unit, std::move(ready.mapped()));
      } else {
        if (auto waited = wait_for_turn(); !waited) return waited;
        // wait_for_turn has tested the token on its way through wait_once, so the next round does
        // not repeat the test.
        check_cancel = false;
        continue;
      }
      // The next unit gets its own kIdleAfter of plain waiting before other work is started.
      waited_for_turn_ = false;
      if (!*applied) return *applied;
      if (++next_apply_ == config_.unit_count) return {};
    }
  }

 private:
  // Sends units in index order until a limit is met. Four workers allow 64 units in flight and 128
  // MiB of parked results; the latter is tested before sending, so units already in flight can
  // carry it over the cap. Because of the order, nothing is in flight or parked while the unit
  // whose turn it is has not been sent, so no limit can block that unit for good.
  Result dispatch() {
    const std::size_t queued = config_.workers * kQueuedPerWorker;
    const std::uint64_t held_cap = config_.workers * kHeldBytesPerWorker;
    while (next_dispatch_ < config_.unit_count && in_flight_.size() < queued && held_bytes_ < held_cap) {
      const std::size_t unit = next_dispatch_;
      if (config_.runs_on_caller(unit)) {
        ++next_dispatch_;
        continue;
      }
      // A unit that did not fit keeps its estimate in held_, so that it is not estimated again in
      // every round.
      const std::uint64_t estimate =
          held_ && held_->first == unit ? held_->second : config_.estimate_memory(unit);
      // Saturates at the maximum instead of wrapping, as a wrapped total would look small and pass
      // the budget.
      const std::uint64_t total =
          estimate > std::numeric_limits<std::uint64_t>::max() - in_flight_bytes_ ? std::numeric_limits<std::uint64_t>::max()
                                                                                   : in_flight_bytes_ + estimate;
      // With a budget of 100 and 60 in flight, an estimate of 50 makes 110 and waits. An estimate
      // of 150 goes out once the charged total is 0; without that exception a unit larger than the
      // budget would never run.
      if (in_flight_bytes_ != 0 && total > config_.memory_budget_bytes) {
        held_.emplace(unit, estimate);
        return {};
      }
      if (!pool_.dispatch(unit)) return std::unexpected(workers_gone());
      held_.reset();
      in_flight_.emplace(unit, estimate);
      in_flight_bytes_ = total;
      ++next_dispatch_;
    }
    return {};
  }

  Result apply_ahead(std::size_t unit, Outcome outcome) {
    // Rethrown at the unit's turn, so the units before it have been applied whichever worker
    // failed first.
    if (outcome.panic) std::rethrow_exception(outcome.panic);
    AnalysisPtr analysis = std::move(outcome.analysis);
    if (operations_.needs_caller(*analysis)) {
      // Must precede the pause: it waits for units in flight to finish, and paused workers would
      // never finish the queued ones.
      if (auto settled = tell_questions_ahead(); !settled) return settled;
      line(fmt::format("[merge] materialize: analyzing {} again for its prompt", config_.unit_name(unit)));
      {
        const Paused paused(pool_.pause);
        analysis = operations_.analyse_on_caller(unit);
      }
      // Time spent at the prompt does not count towards the next progress line.
      last_progress_ = config_.now();
    }
    return operations_.apply(unit, std::move(analysis));
  }

  // Before a unit's questions: the units already handed to the workers are analysed first, so
  // that the count of questions covers as much of the run as the analysis window holds.
  Result tell_questions_ahead() {
    if (!operations_.questions || !operations_.before_asking) return {};
    for (;;) {
      if (auto dispatched = dispatch(); !dispatched) return dispatched;
      // Each finished unit may free memory for another, so sending and waiting alternate until
      // nothing is in flight. By then either every unit has been sent or the parked results have
      // reached their cap.
      if (in_flight_.empty()) break;
      if (auto waited = wait_once(kResultWait); !waited) return waited;
    }
    std::size_t later = 0;
    // The current unit has already been taken out of ahead_ and is not counted. Analyses that
    // threw have no result and add no questions.
    for (const auto& [unit, outcome] : ahead_)
      if (outcome.analysis && operations_.needs_caller(*outcome.analysis)) later += operations_.questions(*outcome.analysis);
    operations_.before_asking(later, next_dispatch_ == config_.unit_count);
    return {};
  }

  // Waits for the next worker message; once the unit whose turn it is has kept the thread
  // waiting kIdleAfter, the thread does pieces of the run's later work between polls instead.
  Result wait_for_turn() {
    if (!operations_.while_waiting || !idle_work_left_) return wait_once(kResultWait);
    bool received = false;
    // A message about any unit ends the wait and leads back to the main loop. So before idle work
    // starts, kIdleAfter must pass without a message; after that the queue is polled with no wait
    // between pieces of work.
    if (auto waited = wait_once(waited_for_turn_ ? std::chrono::milliseconds(0) : kIdleAfter, &received); !waited)
      return waited;
    if (received) return {};
    waited_for_turn_ = true;
    // Once this is false it stays so for the run, and later turns use the plain one-second wait.
    idle_work_left_ = operations_.while_waiting(next_apply_);
    return {};
  }

  // Takes at most one message. A timeout is not an error; received tells it apart from a message.
  Result wait_once(std::chrono::milliseconds timeout, bool* received = nullptr) {
    std::optional<WorkerMessage> message;
    {
      std::unique_lock lock(pool_.results_mutex);
      pool_.results_ready.wait_for(lock, timeout, [&] { return !pool_.results.empty() || pool_.live_workers == 0; });
      // Queued messages are used up before missing workers count as a failure, so results of
      // workers that have exited are not lost.
      if (!pool_.results.empty()) {
        message = std::move(pool_.results.front());
        pool_.results.pop_front();
      } else if (pool_.live_workers == 0) {
        return std::unexpected(workers_gone());
      }
    }
    if (received != nullptr) *received = message.has_value();
    // Booked after the mutex is released, so workers can go on sending meanwhile.
    if (message) take(std::move(*message));
    report_progress();
    if (token_.is_cancelled()) return std::unexpected(MergeError::cancelled());
    return {};
  }

  void take(WorkerMessage message) {
    if (message.kind == WorkerMessage::Kind::Started) {
      started_[message.unit] = {message.worker, message.started};
      return;
    }
    started_.erase(message.unit);
    // The estimate charged at dispatch is returned here, and the actual size of the result is
    // charged to held_bytes_ instead.
    if (const auto found = in_flight_.find(message.unit); found != in_flight_.end()) {
      in_flight_bytes_ -= std::min(in_flight_bytes_, found->second);
      in_flight_.erase(found);
    }
    if (message.elapsed >= kSlowUnit) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(message.elapsed).count();
      line(fmt::format("[merge] materialize: unit done {} on {} elapsed_ms={}", config_.unit_name(message.unit),
                       thread_name(message.worker), ms));
    }
    const std::uint64_t held = message.outcome.analysis ? message.outcome.analysis->held_bytes() : 0;
    // An analysis reporting 100 bytes is charged 4096, as is one that threw; one reporting 10000
    // is charged 10000.
    message.outcome.held_bytes = std::max(held, kHeldBytesPerAnalysis);
    held_bytes_ += message.outcome.held_bytes;
    ahead_.insert_or_assign(message.unit, std::move(message.outcome));
  }

  void report_progress() {
    const Instant now = config_.now();
    if (now - last_progress_ < kSlowUnit) return;
    std::vector<InFlightUnit> slow;
    for (const auto& [unit, started] : started_) {
      const auto elapsed = now - started.second;
      if (elapsed >= kSlowUnit) slow.push_back(InFlightUnit{config_.unit_name(unit), started.first, elapsed});
    }
    // last_progress_ is left alone when nothing is slow, so the line appears at the first check
    // after a unit turns slow, not a full interval later.
    if (slow.empty()) return;
    line(fmt::format("[merge] materialize: in flight={} applied={}/{} analyzed_ahead={} long-running: {}", started_.size(),
                     next_apply_, config_.unit_count, ahead_.size(), describe_in_flight_units(slow)));
    last_progress_ = now;
  }

  void line(std::string_view text) const {
    if (config_.error_line) {
      config_.error_line(text);
    } else {
      resolution::terminal_text::stderr_lines()(text);
    }
  }

  Pool& pool_;
  const ExecutorConfig& config_;
  const analyze::CancellationToken& token_;
  const UnitOperations& operations_;
  // Estimated bytes by unit, from dispatch until its Finished message is booked, so queued units
  // are included.
  std::map<std::size_t, std::uint64_t> in_flight_;
  // Worker and start time of the units under analysis; queued units are not in it yet.
  std::map<std::size_t, std::pair<std::size_t, Instant>> started_;
  std::map<std::size_t, Outcome> ahead_;
  std::size_t next_dispatch_ = 0;
  std::size_t next_apply_ = 0;
  std::uint64_t in_flight_bytes_ = 0;
  std::uint64_t held_bytes_ = 0;  // what the analyses in ahead_ hold
  // The next unit to send and its estimate, kept while the memory budget holds it back.
  std::optional<std::pair<std::size_t, std::uint64_t>> held_;
  Instant last_progress_;
  bool idle_work_left_ = true;
  bool waited_for_turn_ = false;  // the current turn has already waited kIdleAfter
};

Result execute_on_caller(const ExecutorConfig& config, const analyze::CancellationToken& token,
                         const UnitOperations& operations) {
  for (std::size_t unit = 0; unit < config.unit_count; ++unit) {
    if (token.is_cancelled()) return std::unexpected(MergeError::cancelled());
    // Nothing is analysed ahead here: only the last unit knows that no question follows.
    if (operations.before_asking) operations.before_asking(0, unit + 1 == config.unit_count);
    if (auto applied = operations.apply(unit, operations.analyse_on_caller(unit)); !applied) return applied;
  }
  return {};
}

}  // namespace

std::string describe_in_flight_units(std::span<const InFlightUnit> units) {
  std::vector<InFlightUnit> ordered(units.begin(), units.end());
  // The input is copied so that the caller's order stays intact. Units with equal times keep that
  // order, and those past the limit are left out without a note.
  std::ranges::stable_sort(ordered, [](const InFlightUnit& a, const InFlightUnit& b) { return a.elapsed > b.elapsed; });
  std::string out;
  for (std::size_t i = 0; i < ordered.size() && i < kListedUnits; ++i) {
    if (i > 0) out += "; ";
    const double seconds = std::chrono::duration<double>(ordered[i].elapsed).count();
    // A unit "a" on worker 2 after 12.34 seconds reads "a on kelm-merge-2 for 12.3s".
    out += fmt::format("{} on {} for {:.1f}s", ordered[i].name, thread_name(ordered[i].worker), seconds);
  }
  return out;
}

Result execute_units(const ExecutorConfig& config, const analyze::CancellationToken& token,
                     const UnitOperations& operations) {
  if (config.workers <= 1) return execute_on_caller(config, token, operations);
  if (config.unit_count == 0) return {};
  Pool pool;
  pool.config = &config;
  pool.token = &token;
  pool.operations = &operations;
  // Declared after pool and so destroyed before it: every worker is joined while the mutexes and
  // queues still exist. This also covers a failed spawn, where the workers already started are
  // stopped and joined on return.
  PoolThreads threads(pool);
  for (std::size_t worker = 0; worker < config.workers; ++worker) {
    if (const int code = threads.spawn(worker); code != 0)
      return std::unexpected(MergeError::from_io(platform::fs::IoError::other(platform::fs::os_error_text(code))));
  }
  return Coordinator(pool, config, token, operations).run();
}

}  // namespace kelm::merge::output::materialize::executor
