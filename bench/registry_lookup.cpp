// Lookups of the game knowledge registry over every file path of a game or mod root:
// content family, engine database class, and catalogue membership of the file stems.
// Usage: registry_lookup <game-or-mod-root> [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/builtin/builtin_catalog.h"
#include "kelm/game/eu4/content/engine_load_rules.h"
#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/model/game_path/game_path.h"

namespace {

namespace fs = std::filesystem;
using kelm::model::game_path::GamePath;
using kelm::model::game_path::GamePathBuf;

// Filled once by main before the benchmarks run and only read afterwards, so the directory walk
// stays outside the timed loops.
std::vector<GamePathBuf> g_paths;

void BM_FamilyForPath(benchmark::State& state) {
  const auto& registry = kelm::game::eu4::content::families::eu4();
  for (auto _ : state) {
    std::size_t found = 0;
    for (const auto& p : g_paths) found += registry.family_for_path(p) != nullptr;
    // Keeps the compiler from dropping the loop, whose sum nothing else reads.
    benchmark::DoNotOptimize(found);
  }
  // One item is one path looked up once: 10 iterations over 2000 paths report 20000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_paths.size()));
}

void BM_EngineDatabaseForPath(benchmark::State& state) {
  const auto& rules = *kelm::game::eu4::content::load_rules_for_version("1.37.5");
  for (auto _ : state) {
    std::size_t found = 0;
    for (const auto& p : g_paths) {
      const auto r = kelm::game::eu4::content::engine_database_for_path(rules, p);
      // The result has two layers, and a path counts only when both the outer and the inner one
      // hold a value.
      found += r && r->has_value();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_paths.size()));
}

void BM_CatalogueMembership(benchmark::State& state) {
  namespace builtin = kelm::game::eu4::base::builtin;
  // Called before the timed loop so that whatever its first use sets up is not measured.
  builtin::catalog();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const auto& p : g_paths) {
      const std::string_view stem = p.as_path().file_stem();
      // The + does not short-circuit, so each path pays for all three lookups; hence the factor 3
      // in the item count below.
      hits += builtin::is_builtin_trigger(stem) + builtin::is_builtin_effect(stem) + builtin::is_game_only_candidate(stem);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_paths.size() * 3));
}

BENCHMARK(BM_FamilyForPath);
BENCHMARK(BM_EngineDatabaseForPath);
BENCHMARK(BM_CatalogueMembership);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <game-or-mod-root> [benchmark flags]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // A file whose path does not convert is skipped silently, so the count printed below can be
    // lower than the number of files.
    if (auto p = GamePathBuf::from_physical(root, entry.path())) g_paths.push_back(std::move(*p));
  }
  std::fprintf(stderr, "%zu game paths under %s\n", g_paths.size(), root.c_str());
  // Moves the program name over the root, so that argv + 1 reads as an ordinary command line:
  // "prog root --flag" with argc 3 becomes "prog --flag" with a count of 2.
  argv[1] = argv[0];
  int bench_argc = argc - 1;
  benchmark::Initialize(&bench_argc, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
