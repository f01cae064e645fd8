#pragma once
// Wall-clock seconds, the process's peak resident memory, and its peak anonymous resident
// memory (what a mapped file in the page cache does not add to), as the benchmarks report them.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>

namespace kelm::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline long peak_rss_mb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The process's anonymous resident memory now (RssAnon), in MB; 0 where the system hides it.
inline long rss_anon_mb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "RssAnon:", 8) == 0) {
      kb = std::strtol(line + 8, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kb / 1024;
}

// The system keeps no peak of RssAnon, so a thread samples it every few milliseconds while the
// sampler lives; short spikes between samples may be missed.
class AnonPeakSampler {
 public:
  AnonPeakSampler() : thread_([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  ~AnonPeakSampler() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }
  // The highest value seen since construction or the last reset.
  long peak_mb() {
    sample();
    return peak_.load(std::memory_order_relaxed);
  }
  void reset() { peak_.store(rss_anon_mb(), std::memory_order_relaxed); }

 private:
  void sample() {
    const long now = rss_anon_mb();
    long seen = peak_.load(std::memory_order_relaxed);
    while (now > seen && !peak_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }
  std::atomic<long> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kelm::bench
