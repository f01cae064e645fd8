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
// Usage: kelm_bench_merge GAME MOD [MOD...] [--threads T] [--provenance]

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "kelm/merge/analyze/analyze_merge.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/platform/hash/blake3.h"
#include "support/installed_base.h"
#include "support/measure.h"
#include "support/playset_args.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct MergeRun {
  kelm::merge::review::ReviewCounts counts;
  std::uint64_t conflicts = 0;
  double seconds = 0;
  long long commit_ms = 0;
};

std::optional<MergeRun> merge_once(const fs::path& project, const fs::path& out, std::size_t threads, bool provenance) {
  kelm::merge::analyze::MergeOptions options;
  options.output_dir = out;
  options.workers = threads;
  options.provenance = provenance;
  kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(project), {});
  kelm::merge::analyze::IgnoreProgress progress;
  const kelm::merge::analyze::CancellationToken token;

  MergeRun run;
  const auto start = Clock::now();
  auto analyzed = kelm::merge::analyze::analyze_merge(std::move(request), std::move(options), progress, token);
  if (!analyzed) {
    std::fprintf(stderr, "analysis: %s\n", analyzed.error().display().c_str());
    return std::nullopt;
  }
  run.counts = analyzed->review.summary;
  const auto commit_start = Clock::now();
  auto outcome = std::move(*analyzed).commit({});
  if (!outcome) {
    std::fprintf(stderr, "commit: %s\n", outcome.error().display().c_str());
    return std::nullopt;
  }
  run.commit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - commit_start).count();
  run.seconds = kelm::bench::seconds_since(start);
  run.conflicts = outcome->report.manual_conflict_count;
  return run;
}

// The merged files (the .kelm sidecars left out) and one digest over their paths and bytes. The
// descriptor names the output folder and the project file, both in a fresh temporary folder each
// run (`work`), so that folder's name is taken out: equal digests then mean equal merges
// whatever folder they went to.
std::pair<std::size_t, std::string> output_tree(const fs::path& out, const fs::path& work) {
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".kelm") it.disable_recursion_pending();
    else if (it->is_regular_file()) files.push_back(fs::relative(it->path(), out));
  }
  std::sort(files.begin(), files.end());
  std::string listing;
  for (const fs::path& file : files) {
    std::ifstream in(out / file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at; (at = bytes.find(work.string())) != std::string::npos;) bytes.replace(at, work.string().size(), "WORK");
    listing += file.generic_string() + '\0' + kelm::platform::hash::blake3_hex(bytes) + '\n';
  }
  return {files.size(), kelm::platform::hash::blake3_hex(listing)};
}

}  // namespace

int main(int argc, char** argv) {
  bool provenance = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--provenance") provenance = true;
    else rest.push_back(argv[i]);
  }
  const auto args = kelm::bench::parse_playset_args(
      static_cast<int>(rest.size()), rest.data(), "kelm_bench_merge GAME MOD [MOD...] [--threads T] [--provenance]", false);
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
  std::ofstream(project) << kelm::bench::project_toml_with_game(game, std::vector<fs::path>(args->roots.begin() + 1, args->roots.end()));

  const fs::path out = work / "merged";
  const auto threads_used = static_cast<std::size_t>(args->threads);
  const auto cold = merge_once(project, out, threads_used, provenance);
  if (!cold) return 1;
  // The bar is the cold merge's; the warm run starts from what the allocator kept of it.
  const long cold_peak_rss_mb = kelm::bench::peak_rss_mb();
  const auto [files, digest] = output_tree(out, work);
  fs::remove_all(out);
  const auto warm = merge_once(project, out, threads_used, provenance);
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
  fs::remove_all(work);
  return 0;
}
