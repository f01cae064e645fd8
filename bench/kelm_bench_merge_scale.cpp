// The merge at playset scale: N generated mods, each a copy of the game's country ideas file
// with one value changed (a different idea group's in each mod, or with --same-value the same
// value in every mod), merged over GAME's installed base snapshot as `kelm merge --confirm` runs
// it, for N = 2, 4, .. 256 (or the sizes given). Each N runs in a child process of its own, so
// that its peak memory is its own; one untimed merge first writes the base game's caches.
// One line per N:
//   n=N seconds=S module_ms=M peak_rss_mb=P present=K/C conflicts=X output_digest=D
// (S the analysis and commit; M the ideas module's merge; K of the C changed values hold what
// the family's policy makes of the mods' changes, or a conflict is listed for them; D the merged
// tree's digest, which a faster merge must leave unchanged). A missing change is printed to
// standard error and makes the exit status 1.
// Usage: kelm_bench_merge_scale GAME [MOD...] [--threads T] [--sizes N,N,..] [--same-value]
// (mods after GAME are ignored, so that scripts/bench can pass its roots.)

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "kelm/platform/allocator/tune_allocator.h"
#include "merge/scale_playset.h"
#include "support/installed_base.h"
#include "support/merge_run.h"

namespace fs = std::filesystem;
namespace scale = kelm::merge::scale_playset;

namespace {

struct ScaleArgs {
  fs::path game;
  int threads = 8;
  std::vector<std::size_t> sizes = {2, 4, 8, 16, 32, 64, 128, 256};
  bool same_value = false;
};

std::optional<ScaleArgs> parse_scale_args(int argc, char** argv) {
  ScaleArgs args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      args.threads = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--sizes" && i + 1 < argc) {
      args.sizes.clear();
      for (std::string list = argv[++i]; !list.empty();) {
        const auto comma = list.find(',');
        args.sizes.push_back(std::max(1, std::atoi(list.substr(0, comma).c_str())));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
    } else if (arg == "--same-value") {
      args.same_value = true;
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return std::nullopt;
    } else if (args.game.empty()) {
      args.game = arg;
    }
  }
  if (args.game.empty() || !fs::is_regular_file(args.game / scale::kIdeasFile)) {
    std::fprintf(stderr, "usage: kelm_bench_merge_scale GAME [--threads T] [--sizes N,N,..] [--same-value]\n");
    return std::nullopt;
  }
  return args;
}

// The figures a child hands back through a file.
struct ScaleResult {
  double seconds = 0;
  unsigned long long module_ms = 0, conflicts = 0, present = 0, changes = 0;
  std::string digest;
};

// Generates and merges the N-mod playset; the figures go to `result_file`. Runs in the child.
int merge_playset(const ScaleArgs& args, const fs::path& work, std::size_t n, const fs::path& result_file) {
  const fs::path dir = work / fmt::format("n{}", n);
  const auto playset = scale::write_scale_playset(args.game, dir, n, args.same_value);
  const fs::path project = dir / "kelm.toml";
  std::ofstream(project) << kelm::bench::project_toml_with_game(args.game, playset.mods);
  const fs::path out = dir / "merged";
  const auto run = kelm::bench::merge_once(project, out, static_cast<std::size_t>(args.threads), false);
  if (!run) return 1;
  const auto presence = scale::scale_changes_present(out, playset, run->conflicts > 0);
  for (const auto& missing : presence.missing) std::fprintf(stderr, "n=%zu missing %s\n", n, missing.c_str());
  const auto [files, digest] = kelm::bench::output_tree(out, dir);
  std::ofstream(result_file) << run->seconds << ' ' << run->module_ms << ' ' << run->conflicts << ' '
                             << presence.present << ' ' << presence.present + presence.missing.size() << ' ' << digest;
  fs::remove_all(dir);
  return 0;
}

// Runs one N in a child; its figures and its peak resident memory, in MB.
std::optional<std::pair<ScaleResult, long>> run_in_child(const ScaleArgs& args, const fs::path& work, std::size_t n) {
  const fs::path result_file = work / "result.txt";
  fs::remove(result_file);
  const pid_t child = ::fork();
  if (child == 0) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, args.threads);
    std::_Exit(merge_playset(args, work, n, result_file));
  }
  int status = 0;
  struct rusage usage {};
  if (child <= 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  ScaleResult result;
  std::ifstream in(result_file);
  in >> result.seconds >> result.module_ms >> result.conflicts >> result.present >> result.changes >> result.digest;
  if (!in) return std::nullopt;
  return std::pair{result, usage.ru_maxrss / 1024};
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse_scale_args(argc, argv);
  if (!args) return 2;
  kelm::platform::tune_allocator();
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-merge-scale");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  ::setenv("KELM_CONFIG_DIR", (work / "config").c_str(), 1);
  const auto version = kelm::bench::snapshot::detect_game_version(args->game).value_or("1.37.5");
  if (!kelm::bench::install_base_in_child(args->game, version, work)) return 1;
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  // An untimed merge writes the base game's decoded file and parse caches for the runs after it.
  if (!run_in_child(*args, work, 2)) return 1;
  ::sync();
  int status = 0;
  for (const std::size_t n : args->sizes) {
    const auto run = run_in_child(*args, work, n);
    if (!run) {
      std::fprintf(stderr, "n=%zu: the merge failed\n", n);
      status = 1;
      continue;
    }
    const auto& [result, peak_mb] = *run;
    std::printf("n=%zu seconds=%.2f module_ms=%llu peak_rss_mb=%ld present=%llu/%llu conflicts=%llu threads=%d "
                "output_digest=%s\n",
                n, result.seconds, result.module_ms, peak_mb, result.present, result.changes, result.conflicts,
                args->threads, result.digest.c_str());
    std::fflush(stdout);
    if (result.present != result.changes) status = 1;
  }
  kelm::bench::remove_after_exit(work);
  return status;
}
