/*
 * Keeps three atomic counters that control-flow work on any thread can raise, and reads them out
 * together; nothing here resets them, so the cost of one run is the difference between two
 * samples.
 */
#include "kelm/merge/structured/control_flow/work_counters.h"

#include <atomic>

namespace kelm::merge::structured::control_flow {

namespace {

// Only totals are read, so relaxed adds suffice.
std::atomic<std::uint64_t> guard_limit_hits{0};
std::atomic<std::uint64_t> simplify_cap_hits{0};
std::atomic<std::uint64_t> chain_budget_hits{0};

}  // namespace

void count_guard_limit() { guard_limit_hits.fetch_add(1, std::memory_order_relaxed); }
void count_simplify_cap() { simplify_cap_hits.fetch_add(1, std::memory_order_relaxed); }
void count_chain_budget() { chain_budget_hits.fetch_add(1, std::memory_order_relaxed); }

// The values follow the field order of `ControlFlowWorkCounts`. The three loads are separate, so
// adds may fall between them.
ControlFlowWorkCounts sample_control_flow_work() {
  return {guard_limit_hits.load(std::memory_order_relaxed), simplify_cap_hits.load(std::memory_order_relaxed),
          chain_budget_hits.load(std::memory_order_relaxed)};
}

}  // namespace kelm::merge::structured::control_flow
