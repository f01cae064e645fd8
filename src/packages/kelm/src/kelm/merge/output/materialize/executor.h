#pragma once
// The unit executor: analyses a merge run's units, ahead of time on a pool of workers under a
// memory budget, and hands each unit's analysis to the run's apply step strictly in unit order
// on the calling thread. Analyses done ahead of their turn wait for it; they are bounded by what
// they hold, not by their number, so that one long unit does not leave the workers idle while
// the units after it are small. It pauses the pool while a unit is analysed again on the calling
// thread, where the interactive conflict handler may ask the user.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kelm/merge/analyze/cancellation_token.h"
#include "kelm/merge/error/merge_error.h"

namespace kelm::merge::output::materialize::executor {

// What analysing one unit produced; the run derives its own record from it. The executor only
// moves it from a worker to the apply step.
struct UnitAnalysis {
  virtual ~UnitAnalysis() = default;
  // About how much memory the analysis holds until it is applied.
  virtual std::uint64_t held_bytes() const { return 0; }
};
using AnalysisPtr = std::unique_ptr<UnitAnalysis>;

using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct ExecutorConfig {
  std::size_t workers = 1;  // at least 1
  std::size_t unit_count = 0;
  std::uint64_t memory_budget_bytes = std::numeric_limits<std::uint64_t>::max();  // max: no limit
  std::function<std::uint64_t(std::size_t unit)> estimate_memory;
  std::function<bool(std::size_t unit)> runs_on_caller;  // never sent to a worker
  std::function<std::string(std::size_t unit)> unit_name;
  // Reads time for the progress lines; tests substitute their own.
  Clock now = [] { return std::chrono::steady_clock::now(); };
  // Receives each standard-error line without its break.
  std::function<void(std::string_view line)> error_line;
};

struct UnitOperations {
  std::function<AnalysisPtr(std::size_t unit)> analyse_on_worker;  // any worker, several at once
  std::function<AnalysisPtr(std::size_t unit)> analyse_on_caller;  // calling thread, with the handler
  std::function<bool(const UnitAnalysis& analysis)> needs_caller;
  std::function<std::expected<void, error::MergeError>(std::size_t unit, AnalysisPtr analysis)> apply;
  // Optional, for a count of questions across the run: how many questions a unit that needs the
  // calling thread will ask, and what is known before one is analysed there (the questions of
  // the units analysed after it, and whether every unit has been analysed).
  std::function<std::size_t(const UnitAnalysis& analysis)> questions;
  std::function<void(std::size_t later, bool complete)> before_asking;
  // Optional: a short piece of the run's later work that the calling thread does while the unit
  // whose turn it is (`turn`) is still being analysed, once it has waited kIdleAfter for it and
  // then between polls for results. Returns false when no work is left.
  std::function<bool(std::size_t turn)> while_waiting;
};

// How long the calling thread waits for a unit before it does other work: a unit that comes
// sooner is applied without the delay of a piece of that work.
inline constexpr std::chrono::milliseconds kIdleAfter{25};

inline constexpr std::size_t kWorkerStackBytes = std::size_t{64} << 20;
// What the analyses waiting for their turn may hold, per worker; each is charged at least
// kHeldBytesPerAnalysis, which bounds their number as well.
inline constexpr std::uint64_t kHeldBytesPerWorker = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kHeldBytesPerAnalysis = 4096;

// Applies every unit in order; the first error of `apply`, a cancellation or a pool failure
// ends the call. An exception thrown by `analyse_on_worker` is rethrown here at its unit's turn.
std::expected<void, error::MergeError> execute_units(const ExecutorConfig& config,
                                                     const analyze::CancellationToken& token,
                                                     const UnitOperations& operations);

// "{name} on {thread} for {seconds}s" per unit, longest first, at most four, joined by "; ".
struct InFlightUnit {
  std::string name;
  std::size_t worker = 0;
  std::chrono::nanoseconds elapsed{};
};
std::string describe_in_flight_units(std::span<const InFlightUnit> units);

}  // namespace kelm::merge::output::materialize::executor
