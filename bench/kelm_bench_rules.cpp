// Rule-pack benchmarks on the real rule set: the schema id, load+compile of a rule directory,
// and encode/decode of the compiled pack (the built-in pack is decoded once per process).
//
// usage: kelm_bench_rules [rules-dir] [benchmark flags]
//   rules-dir defaults to $KELM_RULES_DIR, then the vendored third_party/cwt-rules-eu4 (run from
//   the checkout's root, as scripts/bench does).

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/schema/compile/rule_pack.h"
#include "kelm/game/schema/compile/schema_loader.h"
#include "kelm/game/schema/source/rule_source.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

using namespace kelm::game::schema;
// Set by `main` before any benchmark runs and only read afterwards. It is a global because a
// registered benchmark function receives nothing but its state.
std::filesystem::path g_rules;

void BM_SchemaId(benchmark::State& state) {
  for (auto _ : state) {
    auto id = source::compute_schema_id(g_rules);
    // Makes the result count as used, so the optimizer cannot drop the work being timed.
    benchmark::DoNotOptimize(id);
  }
}

void BM_LoadAndCompile(benchmark::State& state) {
  // Computed ahead of the loop, so the timing covers loading and compiling but not this id.
  const auto id = source::compute_schema_id(g_rules);
  std::size_t roots = 0;
  for (auto _ : state) {
    auto loaded = compile::load_schema_pack(g_rules, *id);
    if (!loaded) {
      // `SkipWithError` does not leave the function by itself, hence the return.
      state.SkipWithError(loaded.error().display().c_str());
      return;
    }
    auto pack = compile::CompiledRulePack::from_schema_pack(*loaded);
    roots = pack.roots.size();
    benchmark::DoNotOptimize(pack);
  }
  state.counters["roots"] = static_cast<double>(roots);
}

void BM_EncodePack(benchmark::State& state) {
  // Decoded once outside the loop, so only `encode` is timed; the rule directory plays no part
  // here.
  const auto pack = compile::CompiledRulePack::decode(kelm::game::eu4::cwt::builtin_rule_pack_bytes());
  for (auto _ : state) {
    auto bytes = pack->encode();
    benchmark::DoNotOptimize(bytes);
  }
  // The rate is based on the built-in pack's size per iteration, not on the size of `bytes`.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kelm::game::eu4::cwt::builtin_rule_pack_bytes().size()));
}

void BM_DecodeBuiltinPack(benchmark::State& state) {
  const auto bytes = kelm::game::eu4::cwt::builtin_rule_pack_bytes();
  for (auto _ : state) {
    // Each pack is destroyed at the end of its iteration, so the time includes freeing it.
    auto pack = compile::CompiledRulePack::decode(bytes);
    benchmark::DoNotOptimize(pack);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_LoadBuiltinPackWithQuery(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = cache::load_embedded_rule_pack(kelm::game::eu4::cwt::builtin_rule_pack_bytes());
    benchmark::DoNotOptimize(loaded);
  }
}

}  // namespace

BENCHMARK(BM_SchemaId)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBuiltinPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBuiltinPackWithQuery)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Must come before `argv[1]` is read, as it removes the flags it recognizes: with
  // `--benchmark_filter=Decode my-rules`, `argc` drops from 3 to 2 and `argv[1]` becomes
  // `my-rules`.
  benchmark::Initialize(&argc, argv);
  if (argc > 1) {
    g_rules = argv[1];
  } else if (const char* env = std::getenv("KELM_RULES_DIR")) {
    g_rules = env;
  } else {
    g_rules = "third_party/cwt-rules-eu4";
  }
  // Applies to whichever source supplied the path, and even when a filter selects only built-in
  // pack benchmarks.
  if (!std::filesystem::is_directory(g_rules)) {
    std::cerr << "kelm_bench_rules: no rule directory at " << g_rules << "\n";
    return 2;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
