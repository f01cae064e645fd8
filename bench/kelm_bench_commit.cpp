// Commit of an analysed merge of 20,000 files (200 directories of 100 files, 2 KiB each, as a
// large merged mod): into a missing output, and replacing a confirmed output of the same size.
// Freezing the analysis is set-up; the timed part is the commit with its two fingerprints, the
// renames, the switch and the removal of the displaced tree. Argument: a directory on the file
// system to measure (default: the system's temporary directory).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kelm/merge/analyze/analysis_guards.h"
#include "kelm/merge/analyze/analyzed_merge.h"
#include "kelm/merge/output/materialize/output_transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace kelm::merge;

fs::path g_root;

void write_files(const fs::path& root) {
  const std::string body(2048, 'x');
  for (int d = 0; d < 200; ++d) {
    const fs::path dir = root / "common" / ("dir" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".txt")) << body;
  }
}

analyze::AnalyzedMerge analysed(const fs::path& out) {
  auto directory = analyze::AnalysisDirectory::create_in(out.parent_path());
  write_files(directory->path());
  analyze::AnalyzedMerge merge;
  merge.output = out;
  merge.artifacts = std::move(*analyze::freeze_artifacts(std::move(*directory)));
  return merge;
}

void BM_Commit20kFiles(benchmark::State& state) {
  const bool replacing = state.range(0) != 0;
  const fs::path out = g_root / "out";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    if (replacing) write_files(out);
    const auto expected = replacing ? *output::materialize::OutputDirectoryIdentity::capture(out)
                                    : output::materialize::OutputDirectoryIdentity{};
    analyze::AnalyzedMerge merge = analysed(out);
    state.ResumeTiming();
    auto outcome = std::move(merge).commit(expected);
    if (!outcome) state.SkipWithError(outcome.error().display().c_str());
  }
  fs::remove_all(out);
}
BENCHMARK(BM_Commit20kFiles)->Arg(0)->Arg(1)->ArgNames({"replacing"})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  g_root = base / ("kelm-bench-commit-" + std::to_string(::getpid()));
  fs::create_directories(g_root);
  benchmark::RunSpecifiedBenchmarks();
  fs::remove_all(g_root);
  benchmark::Shutdown();
  return 0;
}
