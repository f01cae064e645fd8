#pragma once
// Wall-clock seconds and the process's peak resident memory, as the benchmarks report them.

#include <sys/resource.h>

#include <chrono>

namespace kelm::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline long peak_rss_mb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace kelm::bench
