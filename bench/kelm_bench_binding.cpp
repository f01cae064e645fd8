// Rule binding on the hot path of indexing: binds the key chain of every assignment of a large
// real script file against the built-in rule pack, and reports bindings per second.
//
// usage: kelm_bench_binding [file game-path] [benchmark flags]
//   defaults to $KELM_REALDATA/eu4-vanilla-1.36/events/RandomEvents.txt as events/RandomEvents.txt

#include "kelm/game/eu4/cwt/block_kind.h"
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/script/parser/parser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using kelm::game::eu4::script::parser::AstStatement;
using Chain = std::vector<std::string>;

std::string g_game_path;
// Filled once by main before the benchmarks run and only read by them, so all three measure the
// same chains.
std::vector<Chain> g_chains;

// Walks depth first and records a parent before its children: a = { b = 1 c = 2 } yields [a], [a,
// b], [a, c]. Each push onto prefix is matched by a pop, so siblings start from the same parent
// chain. Statements that are not assignments are skipped together with anything inside them.
void collect(std::span<const AstStatement> statements, Chain& prefix) {
  for (const auto& s : statements) {
    if (!s.is_assignment()) continue;
    prefix.emplace_back(s.key());
    g_chains.push_back(prefix);
    collect(s.value().items(), prefix);
    prefix.pop_back();
  }
}

void BM_BindChain(benchmark::State& state) {
  const auto& query = kelm::game::eu4::cwt::cwt_query();
  const auto path = *kelm::model::game_path::GamePath::parse(g_game_path);
  std::size_t bound = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the bound chains of one pass, not a sum that
    // grows with the iteration count.
    bound = 0;
    for (const auto& chain : g_chains) bound += query.bind_chain(path, chain).is_bound() ? 1 : 0;
  }
  state.counters["chains"] = static_cast<double>(g_chains.size());
  state.counters["bound"] = static_cast<double>(bound);
  // The library multiplies the value by the iterations and divides by the measured time: 1000
  // chains over 50 iterations in 2 seconds give 25000 per second.
  state.counters["bindings_per_second"] =
      benchmark::Counter(static_cast<double>(g_chains.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BindContext(benchmark::State& state) {
  const auto& query = kelm::game::eu4::cwt::cwt_query();
  const auto path = *kelm::model::game_path::GamePath::parse(g_game_path);
  // The results are otherwise unused; DoNotOptimize keeps the compiler from dropping the calls
  // being measured.
  for (auto _ : state)
    for (const auto& chain : g_chains) benchmark::DoNotOptimize(query.bind_context(path, chain));
  state.counters["contexts_per_second"] =
      benchmark::Counter(static_cast<double>(g_chains.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ChainBlockKind(benchmark::State& state) {
  const auto& query = kelm::game::eu4::cwt::cwt_query();
  const auto path = *kelm::model::game_path::GamePath::parse(g_game_path);
  const auto comps = path.components();
  // common/ideas/x.txt gives "ideas", while events/RandomEvents.txt gives "events". Built before
  // the loop so that the string is not timed.
  const std::string folder(comps.size() >= 2 && comps[0] == "common" ? comps[1] : comps[0]);
  for (auto _ : state)
    for (const auto& chain : g_chains)
      benchmark::DoNotOptimize(kelm::game::eu4::cwt::chain_block_kind(query, folder, path, chain));
  state.counters["kinds_per_second"] =
      benchmark::Counter(static_cast<double>(g_chains.size()), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_BindChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BindContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainBlockKind)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Takes the benchmark flags out of argv, so the argument count below sees only the positional
  // ones.
  benchmark::Initialize(&argc, argv);
  std::filesystem::path file;
  if (argc > 2) {
    file = argv[1];
    g_game_path = argv[2];
  } else if (const char* root = std::getenv("KELM_REALDATA")) {
    file = std::filesystem::path(root) / "eu4-vanilla-1.36" / "events" / "RandomEvents.txt";
    g_game_path = "events/RandomEvents.txt";
  } else {
    std::cerr << "usage: kelm_bench_binding <file> <game-path>   (or set KELM_REALDATA)\n";
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "kelm_bench_binding: cannot read " << file << "\n";
    return 2;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Reading and parsing happen once here, outside the timed loops.
  const auto [ast, diagnostics] = kelm::game::eu4::script::parser::parse_clausewitz_content(g_game_path, buffer.str());
  Chain prefix;
  collect(ast.statements, prefix);
  // Goes to standard error to stay apart from the benchmark report on standard output.
  std::cerr << "kelm_bench_binding: " << g_chains.size() << " key chains in " << g_game_path << "\n";
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
