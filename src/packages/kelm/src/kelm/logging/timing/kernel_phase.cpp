/*
 * Keeps process-wide microsecond counters per phase and reports their growth between two samples
 * in milliseconds. Workers add at any time; a caller samples before and after a stretch of work
 * and passes the later sample first.
 */
#include "kelm/logging/timing/kernel_phase.h"

#include <fmt/format.h>

#include <atomic>

namespace kelm::merge::timing {
namespace {

std::array<std::atomic<std::uint64_t>, kKernelPhaseCount>& counters() {
  static std::array<std::atomic<std::uint64_t>, kKernelPhaseCount> c{};
  return c;
}

}  // namespace

KernelCounterSample sample_kernel_counters() {
  KernelCounterSample sample{};
  // Each counter is read whole, but workers may add between reads, so the sample is not one
  // instant across phases.
  for (std::size_t i = 0; i < kKernelPhaseCount; ++i) sample[i] = counters()[i].load(std::memory_order_relaxed);
  return sample;
}

void add_kernel_phase_micros(KernelPhase phase, std::uint64_t micros) {
  counters()[static_cast<std::size_t>(phase)].fetch_add(micros, std::memory_order_relaxed);
}

std::map<std::string, std::uint64_t, std::less<>> kernel_cpu_ms(const KernelCounterSample& now,
                                                                 const KernelCounterSample& earlier) {
  std::map<std::string, std::uint64_t, std::less<>> out;
  // Growth from 2500 to 6400 gives 3900 / 1000 = 3, rounded down. The comparison keeps the
  // unsigned subtraction from wrapping.
  for (std::size_t i = 0; i < kKernelPhaseCount; ++i)
    out.emplace(kKernelPhaseNames[i], now[i] > earlier[i] ? (now[i] - earlier[i]) / 1000 : 0);
  return out;
}

std::string format_kernel_cpu_ms(const KernelCounterSample& now, const KernelCounterSample& earlier) {
  std::string out;
  for (const auto& [name, ms] : kernel_cpu_ms(now, earlier)) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}_cpu_ms={}", name, ms);
  }
  return out;
}

}  // namespace kelm::merge::timing
