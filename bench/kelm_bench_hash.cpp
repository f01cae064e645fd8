// Hashing throughput: BLAKE3 (our portable implementation) and SHA-256 (OpenSSL) over 100 MB
// in memory, one-shot and in 64 KiB updates as a file reader feeds them. Reports MB/s.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kelm/platform/hash/blake3.h"
#include "kelm/platform/hash/sha256.h"

namespace {

// Decimal megabytes, to match the division by 1e6 in the MB/s counters.
constexpr std::size_t kInputBytes = 100u * 1000u * 1000u;

// Filled once, on the first call, and then shared read-only by every benchmark. The callers fetch
// it before their timing loop, so the fill is not measured.
const std::vector<std::uint8_t>& input() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> v(kInputBytes);
    // A fixed seed gives the same bytes in every run. It must not be 0, since the shifts and xors
    // below would then yield only zeros.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : v) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<std::uint8_t>(x);
    }
    return v;
  }();
  return data;
}

// Hashes the whole input once per iteration with a new hasher, in updates of at most piece bytes.
// A piece of 0 would never advance the loop.
template <typename Hasher>
void run(benchmark::State& state, std::size_t piece) {
  const auto& data = input();
  for (auto _ : state) {
    Hasher h;
    // The last update takes what is left: with 65536 bytes a piece, 1525 full updates cover
    // 99,942,400 bytes and the last one gets 57,600.
    for (std::size_t off = 0; off < data.size(); off += piece)
      h.update(std::span<const std::uint8_t>(data.data() + off, std::min(piece, data.size() - off)));
    auto digest = h.finalize();
    // Keeps the optimizer from dropping the hashing, as nothing else reads the digest.
    benchmark::DoNotOptimize(digest);
  }
  const double bytes = static_cast<double>(data.size()) * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // A rate counter is divided by the elapsed time, so it is given the total of all iterations.
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

// A piece as long as the input makes the loop in run call update just once.
void BM_Blake3_OneShot(benchmark::State& s) { run<kelm::platform::hash::Blake3Hasher>(s, kInputBytes); }
void BM_Blake3_64KiB(benchmark::State& s) { run<kelm::platform::hash::Blake3Hasher>(s, 64 * 1024); }
void BM_Sha256_OneShot(benchmark::State& s) { run<kelm::platform::hash::Sha256Hasher>(s, kInputBytes); }
void BM_Sha256_64KiB(benchmark::State& s) { run<kelm::platform::hash::Sha256Hasher>(s, 64 * 1024); }

// Many small inputs, as when every script file of a mod is hashed.
void BM_Blake3_4KiBFiles(benchmark::State& state) {
  const auto& data = input();
  constexpr std::size_t kFile = 4096;
  for (auto _ : state) {
    // Only whole pieces are hashed, 3906 of them, all well inside the shared input.
    for (std::size_t off = 0; off + kFile <= 16u * 1000u * 1000u; off += kFile) {
      auto d = kelm::platform::hash::blake3(std::span<const std::uint8_t>(data.data() + off, kFile));
      benchmark::DoNotOptimize(d);
    }
  }
  const double bytes = 16e6 * static_cast<double>(state.iterations());
  state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Blake3_OneShot)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Blake3_64KiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Blake3_4KiBFiles)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Sha256_OneShot)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Sha256_64KiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
