// The whole merge as `kelm merge --confirm` runs it, on real inputs: GAME's base snapshot is
// built and installed in a temporary data root (in a child process, untimed), then a project
// file of the mods is analysed and committed into a temporary output with an empty cache root
// (cold), and once more with the caches it left (warm). The driver's stage lines go on to
// standard error; the output tree's digest is printed so that runs with different thread
// counts can be compared.
// Last line:
//   units=N safe=S copy=C deferred=D conflicts=K files=F seconds=S warm_seconds=W commit_ms=X threads=T peak_rss_mb=M
//   warm_peak_rss_mb=P
// where M is the peak after the cold merge and P the process's peak after both.
// With --gui-mode decisions the project file sets `[gui] mode = "decisions"`: the GUI migration runs.
// Usage: kelm_bench_merge GAME MOD [MOD...] [--threads T] [--provenance] [--gui-mode decisions]

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "kelm/platform/allocator/tune_allocator.h"
#include "support/installed_base.h"
#include "support/merge_run.h"
#include "support/measure.h"
#include "support/playset_args.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bool provenance = false;
  std::string gui_mode;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--provenance") provenance = true;
    else if (std::string_view(argv[i]) == "--gui-mode" && i + 1 < argc) gui_mode = argv[++i];
    else rest.push_back(argv[i]);
  }
  const auto args = kelm::bench::parse_playset_args(
      static_cast<int>(rest.size()), rest.data(),
      "kelm_bench_merge GAME MOD [MOD...] [--threads T] [--provenance] [--gui-mode decisions]", false);
  if (!args) return 2;
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, args->threads);
  kelm::platform::tune_allocator();
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-merge");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  ::setenv("KELM_CONFIG_DIR", (work / "config").c_str(), 1);
  const fs::path game = args->roots.front();
  const auto version = kelm::bench::snapshot::detect_game_version(game).value_or("1.37.5");
  if (!kelm::bench::install_base_in_child(game, version, work)) return 1;
  // The setup wrote the base game's parse cache and two copies of its bundle; flushed here, so
  // that the timed commit's flush of the merged output does not also write them to disk.
  ::sync();
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  const fs::path project = work / "kelm.toml";
  std::ofstream(project) << kelm::bench::project_toml_with_game(game, std::vector<fs::path>(args->roots.begin() + 1, args->roots.end()))
                         << (gui_mode.empty() ? std::string() : "\n[gui]\nmode = \"" + gui_mode + "\"\n");

  const fs::path out = work / "merged";
  const auto threads_used = static_cast<std::size_t>(args->threads);
  const auto cold = kelm::bench::merge_once(project, out, threads_used, provenance);
  if (!cold) return 1;
  // The bar is the cold merge's; the warm run starts from what the allocator kept of it.
  const long cold_peak_rss_mb = kelm::bench::peak_rss_mb();
  const auto [files, digest] = kelm::bench::output_tree(out, work);
  fs::remove_all(out);
  const auto warm = kelm::bench::merge_once(project, out, threads_used, provenance);
  if (!warm) return 1;
  // Every unit neither merged safely nor copied waits for a decision, whatever its disposition.
  const std::uint64_t withheld = cold->counts.total - cold->counts.safe - cold->counts.copy;
  std::printf("output_digest=%s\n", digest.c_str());
  std::printf("units=%llu safe=%llu copy=%llu deferred=%llu conflicts=%llu files=%zu seconds=%.2f warm_seconds=%.2f "
              "commit_ms=%lld threads=%d peak_rss_mb=%ld warm_peak_rss_mb=%ld\n",
              static_cast<unsigned long long>(cold->counts.total), static_cast<unsigned long long>(cold->counts.safe),
              static_cast<unsigned long long>(cold->counts.copy), static_cast<unsigned long long>(withheld),
              static_cast<unsigned long long>(cold->conflicts), files, cold->seconds, warm->seconds, cold->commit_ms,
              args->threads, cold_peak_rss_mb, kelm::bench::peak_rss_mb());
  kelm::bench::remove_after_exit(work);
  return 0;
}
