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
// With --large-file MB,MB,.. it merges instead, for each size, the playset of one large file: a
// mod whose copy of the event modifiers file ends in one line of MB megabytes of definitions,
// and a second mod that changes the same file. One line per size:
//   large_file_mb=MB seconds=S module_ms=M peak_rss_mb=P not_merged=K threads=T output_digest=D
// (K the units kept as the playset has them, as a unit too large for the memory budget is).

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
#include "support/large_file_playset.h"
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
  std::vector<std::size_t> large_files;  // megabytes
};

std::vector<std::size_t> size_list(std::string list) {
  std::vector<std::size_t> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    out.push_back(std::max(1, std::atoi(list.substr(0, comma).c_str())));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
  }
  return out;
}

std::optional<ScaleArgs> parse_scale_args(int argc, char** argv) {
  ScaleArgs args;
  bool sizes_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      args.threads = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--sizes" && i + 1 < argc) {
      args.sizes = size_list(argv[++i]);
      sizes_given = true;
    } else if (arg == "--large-file" && i + 1 < argc) {
      args.large_files = size_list(argv[++i]);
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
    std::fprintf(stderr, "usage: kelm_bench_merge_scale GAME [--threads T] [--sizes N,N,..] [--same-value] "
                         "[--large-file MB,MB,..]\n");
    return std::nullopt;
  }
  if (!args.large_files.empty() && !sizes_given) args.sizes.clear();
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

// Generates and merges the playset of one large file of `megabytes`; the figures go to
// `result_file`, the units not merged in place of the conflicts. Runs in the child.
int merge_large_file(const ScaleArgs& args, const fs::path& work, std::size_t megabytes, const fs::path& result_file) {
  const fs::path dir = work / fmt::format("large{}", megabytes);
  const auto mods = kelm::bench::large_file::write_large_file_playset(args.game, dir, megabytes);
  const fs::path project = dir / "kelm.toml";
  std::ofstream(project) << kelm::bench::project_toml_with_game(args.game, mods);
  const fs::path out = dir / "merged";
  const auto run = kelm::bench::merge_once(project, out, static_cast<std::size_t>(args.threads), false);
  if (!run) return 1;
  const auto& counts = run->counts;
  const auto [files, digest] = kelm::bench::output_tree(out, dir);
  std::ofstream(result_file) << run->seconds << ' ' << run->module_ms << ' '
                             << counts.unsupported_input + counts.engine_failure + counts.needs_user_choice
                             << " 0 0 " << digest;
  fs::remove_all(dir);
  return 0;
}

// Runs `merge` in a child; its figures and its peak resident memory, in MB.
template <class Merge>
std::optional<std::pair<ScaleResult, long>> run_in_child(const ScaleArgs& args, const fs::path& work, Merge merge) {
  const fs::path result_file = work / "result.txt";
  fs::remove(result_file);
  const pid_t child = ::fork();
  if (child == 0) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, args.threads);
    std::_Exit(merge(result_file));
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
  const auto scale_merge = [&](std::size_t n) {
    return [&, n](const fs::path& result_file) { return merge_playset(*args, work, n, result_file); };
  };
  if (!run_in_child(*args, work, scale_merge(2))) return 1;
  ::sync();
  int status = 0;
  for (const std::size_t megabytes : args->large_files) {
    const auto run = run_in_child(*args, work, [&](const fs::path& result_file) {
      return merge_large_file(*args, work, megabytes, result_file);
    });
    if (!run) {
      std::fprintf(stderr, "large_file_mb=%zu: the merge failed\n", megabytes);
      status = 1;
      continue;
    }
    const auto& [result, peak_mb] = *run;
    std::printf("large_file_mb=%zu seconds=%.2f module_ms=%llu peak_rss_mb=%ld not_merged=%llu threads=%d "
                "output_digest=%s\n",
                megabytes, result.seconds, result.module_ms, peak_mb, result.conflicts, args->threads,
                result.digest.c_str());
    std::fflush(stdout);
  }
  for (const std::size_t n : args->sizes) {
    const auto run = run_in_child(*args, work, scale_merge(n));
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
