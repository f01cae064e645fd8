// The merge run body on real inputs: the playset's inventory over an installed base snapshot
// (built in a child process, untimed), then the plan, then the run body into a temporary
// staging root with the unit analysis through the tree backend. Of the run's standard-error
// lines only the stage times go on; the flush time is read from its done line, and the
// cross-file pruning is timed once more on its own over the finished staging root.
// Last line:
//   units=N safe=S copy=C deferred=D files=F inventory_ms=I plan_ms=P run_ms=R flush_ms=X prune_ms=Y threads=T peak_rss_mb=M
// Usage: kelm_bench_merge_run GAME MOD [MOD...] [--threads T]

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/merge/backend/gumtree_pcs_nway_backend.h"
#include "kelm/merge/plan/merge_plan_builder.h"
#include "kelm/merge/resolution/conflict_handler.h"
#include "kelm/merge/run/cross_file_pruning.h"
#include "kelm/merge/run/playset_records.h"
#include "kelm/merge/run/run_merge_plan.h"
#include "kelm/merge/analyze/unit_analysis_step.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/installed_base.h"
#include "support/measure.h"
#include "support/playset_args.h"

namespace fs = std::filesystem;
namespace run = kelm::merge::run;

namespace {

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Only the capability matters: workers analyse without a handler.
class RuleCapability final : public kelm::merge::resolution::conflict_handler::ConflictHandler {
 public:
  kelm::merge::resolution::conflict_handler::ConflictResolution on_conflict(
      const kelm::merge::resolution::conflict_view::ConflictView&) override {
    return kelm::merge::resolution::conflict_view::Defer{};
  }
  std::uint32_t capability() const override { return 1; }
};

// Standard error goes to `file` until the object ends.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path& file) : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// The run's stage lines go on to standard error; the flush's time is returned.
long long echo_stages(const fs::path& log) {
  std::ifstream in(log);
  const std::string marker = "[merge] copy_through_flush: done elapsed_ms=";
  long long flush = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.find(": done elapsed_ms=") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    if (line.starts_with(marker)) flush = std::stoll(line.substr(marker.size()));
  }
  return flush;
}

std::size_t staged_files(const fs::path& root) {
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".kelm") it.disable_recursion_pending();
    if (it->is_regular_file()) ++files;
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = kelm::bench::parse_playset_args(argc, argv, "kelm_bench_merge_run GAME MOD [MOD...] [--threads T]",
                                                    false);
  if (!args) return 2;
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, args->threads);
  kelm::platform::tune_allocator();
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-merge-run");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  const fs::path game = args->roots.front();
  const auto version = kelm::bench::snapshot::detect_game_version(game).value_or("1.37.5");
  auto built = kelm::bench::build_base_in_child(game, version, work);
  if (!built) return 1;
  const kelm::bench::BenchBaseData base(game, version, std::move(*built));
  std::ofstream(work / "kelm.toml") << kelm::bench::project_toml(
      std::vector<fs::path>(args->roots.begin() + 1, args->roots.end()));
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  const kelm::input::request::InputRequest request(
      kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});

  auto start = Clock::now();
  auto resolved = kelm::input::resolve::resolve_input(request, true, nullptr, base);
  if (!resolved) return std::fprintf(stderr, "input: %s\n", resolved.error().message.c_str()), 1;
  auto inventory = kelm::input::resolve::build_input_inventory(std::move(*resolved), base);
  if (!inventory) return std::fprintf(stderr, "inventory: %s\n", inventory.error().message.c_str()), 1;
  const long long inventory_ms = ms_since(start);

  start = Clock::now();
  const auto plan = kelm::merge::plan::build_merge_plan(*inventory, false);
  const long long plan_ms = ms_since(start);

  RuleCapability handler;
  run::MergeRequest merge;
  merge.handler = &handler;
  merge.workers = static_cast<std::size_t>(args->threads);
  const run::RunPaths paths{work / "out/.kelm-merge-analysis-bench", work / "out/merged", std::nullopt,
                            work / "kelm.toml"};
  start = Clock::now();
  std::expected<run::RunOutcome, kelm::merge::error::MergeError> outcome;
  {
    const StderrToFile quiet(work / "run.log");
    const kelm::merge::backend::GumtreePcsNwayBackend tree_backend;
    outcome = run::run_merge_plan(paths, merge, {&*inventory, std::nullopt}, plan, {},
                                  kelm::model::merge::backend_unit_analyzer(tree_backend));
  }
  const long long run_ms = ms_since(start);
  if (!outcome) return std::fprintf(stderr, "run: %s\n", outcome.error().display().c_str()), 1;

  // The pruning once more over the finished tree, with every staged file a candidate.
  run::PathSet candidates;
  for (const auto& entry : plan.paths)
    if (fs::is_regular_file(entry.output_path().to_physical(paths.staging_root)))
      candidates.emplace(entry.output_path().as_str());
  const auto dag = kelm::merge::planning::dag::build_mod_dag(inventory->mods);
  const auto replaced = run::replaced_directories(plan, inventory->mods, dag, false);
  kelm::model::merge::MergeReport scratch;
  start = Clock::now();
  const auto pruned = run::prune_cross_file_noops(paths.staging_root, std::move(candidates), {*inventory, replaced},
                                                  scratch);
  const long long prune_ms = ms_since(start);

  const auto& counts = outcome->review.summary;
  const std::size_t files = staged_files(paths.staging_root);
  std::printf("outcome=%s flush_removed_again=%zu\n",
              std::string(kelm::model::merge::merge_report_status_name(outcome->report.status)).c_str(),
              pruned ? pruned->removed.size() : 0);
  std::printf(
      "units=%zu safe=%llu copy=%llu deferred=%llu files=%zu inventory_ms=%lld plan_ms=%lld run_ms=%lld "
      "flush_ms=%lld prune_ms=%lld threads=%d peak_rss_mb=%ld\n",
      plan.paths.size(), static_cast<unsigned long long>(counts.safe), static_cast<unsigned long long>(counts.copy),
      static_cast<unsigned long long>(counts.needs_user_choice + counts.unsupported_input + counts.engine_failure +
                                      counts.deferred),
      files, inventory_ms, plan_ms, run_ms, echo_stages(work / "run.log"), prune_ms, args->threads,
      kelm::bench::peak_rss_mb());
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
