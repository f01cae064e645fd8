#pragma once
// Time the merge kernel spends in each of its phases, accumulated by every worker into eleven
// process-wide counters of microseconds. Phases running on several workers at once add up to
// more than the wall-clock time: the figures are CPU time.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kelm::merge::timing {

enum class KernelPhase : std::uint8_t {
  ObserveNormalize,
  ObserveMatch,
  ObserveDelta,
  ObserveLineage,
  JoinCanonicalize,
  JoinNormalize,
  JoinMerge,
  JoinRender,
  JoinFinish,
  JoinLineage,
  JoinResolve,
};
inline constexpr std::size_t kKernelPhaseCount = 11;

// Indexed by KernelPhase.
inline constexpr std::array<std::string_view, kKernelPhaseCount> kKernelPhaseNames{
    "observe.normalize", "observe.match",  "observe.delta",  "observe.lineage", "join.canonicalize", "join.normalize",
    "join.merge",        "join.render",    "join.finish",    "join.lineage",    "join.resolve",
};

// The eleven counters read at one moment, in phase order.
using KernelCounterSample = std::array<std::uint64_t, kKernelPhaseCount>;

KernelCounterSample sample_kernel_counters();
void add_kernel_phase_micros(KernelPhase phase, std::uint64_t micros);

// Phase name to (now − earlier) ÷ 1000 milliseconds, 0 where a counter is smaller now; all
// eleven phases, in name order.
std::map<std::string, std::uint64_t, std::less<>> kernel_cpu_ms(const KernelCounterSample& now,
                                                                 const KernelCounterSample& earlier);

// "{phase}_cpu_ms={ms}" for every phase in name order, separated by single blanks.
std::string format_kernel_cpu_ms(const KernelCounterSample& now, const KernelCounterSample& earlier);

// Runs `op` and adds its elapsed time to the phase's counter, also when it fails or throws.
template <typename Op>
decltype(auto) time_kernel_phase(KernelPhase phase, Op&& op) {
  struct Charge {
    KernelPhase phase;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Charge() {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      add_kernel_phase_micros(
          phase, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    }
  } charge{phase};
  return std::forward<Op>(op)();
}

}  // namespace kelm::merge::timing
