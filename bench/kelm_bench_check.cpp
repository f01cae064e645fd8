// Checks a project of mods over the base game the way `kelm check` does, in semantic mode: a base
// snapshot of GAME is built once (its own parse cache) and served as the installed snapshot,
// then the project is checked with an empty cache root (cold: the mods are parsed and the
// snapshot's decoded file is written) and three times again (warm). Findings per rule of the
// cold run go to standard output, stage lines to standard error. The last line reads
//   findings=N strict=S advisory=A fatal=F parse_issues=P seconds=S warm_seconds=W threads=T peak_rss_mb=M
//   cold_rss_anon_mb=C rss_anon_mb=A
// with the best warm run, and the peak anonymous resident memory of the cold run and of the warm
// runs (each warm run starts after the previous result is dropped).
// Usage: kelm_bench_check [--threads N] GAME [MOD...]

#include <stdlib.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kelm/check/run_checks.h"
#include "kelm/logging/log.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/installed_base.h"
#include "support/measure.h"

namespace fs = std::filesystem;
namespace snapshot = kelm::game::eu4::base::snapshot;
using kelm::bench::BenchBaseData;

namespace {

void print_check_progress(kelm::logging::Level, std::string_view target, std::string_view message) {
  if (target == kelm::logging::kCheckProgressTarget)
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::optional<tbb::global_control> threads;
  if (argc > 2 && std::string_view(argv[1]) == "--threads") {
    threads.emplace(tbb::global_control::max_allowed_parallelism, std::stoul(argv[2]));
    first = 3;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--threads N] GAME [MOD...]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path game = argv[first];
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-check");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);

  const auto version = snapshot::detect_game_version(game).value_or("1.37.5");
  auto built = kelm::bench::build_base_in_child(game, version, work);
  if (!built) return 1;
  const BenchBaseData base(game, version, std::move(*built));
  kelm::logging::install_sink(print_check_progress);

  std::ofstream(work / "kelm.toml") << kelm::bench::project_toml(std::vector<fs::path>(argv + first + 1, argv + argc));
  const kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});
  const kelm::check::CheckOptions options{kelm::check::AnalysisMode::Semantic, true, true};

  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  kelm::bench::AnonPeakSampler anon;
  auto start = std::chrono::steady_clock::now();
  const auto cold = kelm::check::run_checks_with_options(request, options, base);
  const double seconds = kelm::bench::seconds_since(start);
  const long cold_anon = anon.peak_mb();
  // The warm runs start while the cold result is still held, so the last line's peak is the
  // higher of the two; this is what one `kelm check` run costs.
  std::printf("cold_peak_rss_mb=%ld cold_rss_anon_mb=%ld\n", kelm::bench::peak_rss_mb(), cold_anon);
  double warm_seconds = 1e9;
  bool same_warm = true;
  anon.reset();
  for (int run = 0; run < 3; ++run) {
    start = std::chrono::steady_clock::now();
    const auto warm = kelm::check::run_checks_with_options(request, options, base);
    const double run_seconds = kelm::bench::seconds_since(start);
    std::printf("warm_run=%d seconds=%.3f\n", run, run_seconds);
    warm_seconds = std::min(warm_seconds, run_seconds);
    same_warm = same_warm && cold.findings == warm.findings;
  }
  const long warm_anon = anon.peak_mb();

  std::map<std::string, std::pair<std::size_t, std::size_t>> per_rule;  // strict, advisory
  for (const auto& f : cold.findings) {
    auto& counts = per_rule[f.rule_id];
    ++(f.channel == kelm::model::analysis::FindingChannel::Strict ? counts.first : counts.second);
  }
  for (const auto& [rule, counts] : per_rule) std::printf("rule=%s strict=%zu advisory=%zu\n", rule.c_str(), counts.first, counts.second);
  std::map<std::string, std::size_t> issue_paths;
  for (const auto& record : cold.parse_issue_records) ++issue_paths[record.mod_id + ":" + record.path];
  for (const auto& [path, count] : issue_paths) std::printf("parse_issues_in=%s count=%zu\n", path.c_str(), count);
  for (const auto& error : cold.fatal_errors) std::printf("fatal=%s\n", error.c_str());
  std::printf("same_findings_cold_and_warm=%s\n", same_warm ? "yes" : "no");

  std::error_code ec;
  fs::remove_all(work, ec);
  std::printf("findings=%zu strict=%zu advisory=%zu fatal=%zu parse_issues=%zu seconds=%.3f warm_seconds=%.3f threads=%d peak_rss_mb=%ld cold_rss_anon_mb=%ld rss_anon_mb=%ld\n",
              cold.findings.size(), cold.strict_findings.size(), cold.advisory_findings.size(), cold.fatal_errors.size(),
              cold.parse_issue_records.size(), seconds, warm_seconds,
              threads ? static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism))
                      : tbb::info::default_concurrency(),
              kelm::bench::peak_rss_mb(), cold_anon, warm_anon);
  return cold.fatal_errors.empty() ? 0 : 1;
}
