#pragma once
// Process-wide counts of the bounds that cut control-flow work short, each ending in a fallback
// the lowering already has (the chain kept as written): read by the merge-kernel benchmark.

#include <cstdint>

namespace kelm::merge::structured::control_flow {

struct ControlFlowWorkCounts {
  // Chains kept as written because a guard passed the conjunction limit.
  std::uint64_t guard_limit = 0;
  // Guard simplifications stopped by the pair-comparison cap.
  std::uint64_t simplify_cap = 0;
  // Chains kept as written because their file's lowering budget ran out.
  std::uint64_t chain_budget = 0;
  friend bool operator==(const ControlFlowWorkCounts&, const ControlFlowWorkCounts&) = default;
};

void count_guard_limit();
void count_simplify_cap();
void count_chain_budget();
ControlFlowWorkCounts sample_control_flow_work();

}  // namespace kelm::merge::structured::control_flow
