// Simplifies one mod of a project over the base game the way `kelm simplify` does: a base
// snapshot of GAME is built once and served as the installed snapshot (not timed), then the
// project of the mods is simplified into a temporary --out twice, the second run replacing the
// first. The last line reads
//   definitions=N removed=R kept=K merge_candidates=M conflicts=C removed_files=F copied_files=P seconds=S second_seconds=W threads=T peak_rss_mb=M
// Usage: kelm_bench_simplify [--threads N] GAME MOD... --target ID

#include <stdlib.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelm/merge/simplify/run_simplify.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/installed_base.h"
#include "support/measure.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::optional<tbb::global_control> threads;
  std::string target;
  std::vector<fs::path> roots;  // the game first, then the mods
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads.emplace(tbb::global_control::max_allowed_parallelism, std::stoul(argv[++i]));
    } else if (arg == "--target" && i + 1 < argc) {
      target = argv[++i];
    } else {
      roots.emplace_back(arg);
    }
  }
  if (roots.size() < 2 || target.empty()) {
    std::fprintf(stderr, "usage: %s [--threads N] GAME MOD... --target ID\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-simplify");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  const fs::path& game = roots.front();
  const auto version = kelm::game::eu4::base::snapshot::detect_game_version(game).value_or("1.37.5");
  auto built = kelm::bench::build_base_in_child(game, version, work);
  if (!built) return 1;
  const kelm::bench::BenchBaseData base(game, version, std::move(*built));

  std::ofstream(work / "kelm.toml") << kelm::bench::project_toml({roots.begin() + 1, roots.end()});
  const kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});
  const kelm::merge::simplify::SimplifyOptions options{target, work / "out", false};

  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  const auto first = kelm::merge::simplify::run_simplify_with_options(request, options, base);
  const double seconds = kelm::bench::seconds_since(start);
  if (!first) {
    std::fprintf(stderr, "simplify failed: %s\n", first.error().c_str());
    return 1;
  }
  for (const auto& warning : first->warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  const auto report = nlohmann::json::parse(std::ifstream(first->report_path));
  start = std::chrono::steady_clock::now();
  const auto second = kelm::merge::simplify::run_simplify_with_options(request, options, base);
  const double second_seconds = kelm::bench::seconds_since(start);
  if (!second) {
    std::fprintf(stderr, "second simplify failed: %s\n", second.error().c_str());
    return 1;
  }

  std::error_code ec;
  fs::remove_all(work, ec);
  const std::size_t removed = report["removed"].size(), kept = report["kept"].size(),
                    candidates = report["merge_candidates"].size(), conflicts = report["conflicts"].size();
  std::printf(
      "definitions=%zu removed=%zu kept=%zu merge_candidates=%zu conflicts=%zu removed_files=%llu copied_files=%llu "
      "seconds=%.3f second_seconds=%.3f threads=%d peak_rss_mb=%ld\n",
      removed + kept + candidates + conflicts, removed, kept, candidates, conflicts,
      static_cast<unsigned long long>(first->removed_files), static_cast<unsigned long long>(first->copied_files),
      seconds, second_seconds,
      threads ? static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism))
              : tbb::info::default_concurrency(),
      kelm::bench::peak_rss_mb());
  return 0;
}
