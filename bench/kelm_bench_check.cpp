// Checks a project of mods over the base game the way `kelm check` does, in semantic mode: a base
// snapshot of GAME is built once (its own parse cache) and served as the installed snapshot,
// then the project is checked with an empty cache root (cold) and again (warm). Findings per
// rule of the cold run go to standard output, stage lines to standard error. The last line reads
//   findings=N strict=S advisory=A fatal=F parse_issues=P seconds=S warm_seconds=W threads=T peak_rss_mb=M
// Usage: kelm_bench_check [--threads N] GAME [MOD...]

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check/run_checks.h"
#include "logging/log.h"
#include "game/eu4/base/snapshot/base_snapshot_build.h"
#include "game/eu4/base/snapshot/game_root.h"
#include "game/eu4/base/snapshot/snapshot_decoder.h"
#include "platform/allocator/tune_allocator.h"
#include "support/measure.h"

namespace fs = std::filesystem;
namespace snapshot = kelm::game::eu4::base::snapshot;
using kelm::input::BaseGameData;
using kelm::input::InstalledBaseSnapshotIdentity;

namespace {

// The game at GAME with one installed snapshot, whose bytes are decoded on every load as an
// installed snapshot would be.
class BenchBaseData final : public BaseGameData {
 public:
  BenchBaseData(fs::path root, std::string version, snapshot::BuiltBaseSnapshot built)
      : root_(std::move(root)), version_(std::move(version)), built_(std::move(built)) {}

  std::optional<fs::path> resolve_game_root(const kelm::input::config::Config&) const override { return root_; }
  std::expected<kelm::input::GameRootAndVersion, std::string> resolve_game_root_and_version(
      const kelm::input::config::Config&) const override {
    return kelm::input::GameRootAndVersion{root_, version_};
  }
  std::optional<std::string> detect_game_version(const fs::path&) const override { return version_; }
  std::expected<std::optional<InstalledBaseSnapshotIdentity>, std::string> installed_base_snapshot_identity(
      std::string_view game_id, std::string_view game_version) const override {
    return InstalledBaseSnapshotIdentity{std::string(game_id), std::string(game_version), built_.sha256};
  }
  std::expected<std::shared_ptr<const snapshot::BaseAnalysisSnapshot>, std::string> load_installed_base_snapshot(
      std::string_view, std::string_view, const InstalledBaseSnapshotIdentity&, bool) const override {
    auto decoded = snapshot::decode_snapshot_bundle(built_.snapshot_bytes);
    if (!decoded) return std::unexpected(decoded.error());
    return std::make_shared<const snapshot::BaseAnalysisSnapshot>(std::move(*decoded));
  }

 private:
  fs::path root_;
  std::string version_;
  snapshot::BuiltBaseSnapshot built_;
};

// The base build runs in a child process so that its memory does not count in the check's peak.
std::optional<snapshot::BuiltBaseSnapshot> build_base_in_child(const fs::path& game, const std::string& version,
                                                               const fs::path& work) {
  const fs::path bytes_path = work / "snapshot.bin";
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("KELM_CACHE_ROOT", (work / "base-cache").c_str(), 1);
    auto observer = snapshot::BaseBuildObserver::stderr("eu4");
    auto built = snapshot::build_base_snapshot_with_observer(kelm::game::eu4::profile::Eu4{}, game, version,
                                                             snapshot::walk_game_inventory, observer);
    if (!built) {
      std::fprintf(stderr, "base build failed: %s\n", built.error().c_str());
      std::_Exit(1);
    }
    std::ofstream out(bytes_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(built->snapshot_bytes.data()), static_cast<std::streamsize>(built->snapshot_bytes.size()));
    out << std::flush;
    std::_Exit(out ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::ifstream in(bytes_path, std::ios::binary);
  snapshot::BuiltBaseSnapshot built;
  built.snapshot_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  built.sha256 = std::string(64, '0');
  return built;
}

void print_check_progress(kelm::logging::Level, std::string_view target, std::string_view message) {
  if (target == kelm::logging::kCheckProgressTarget)
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

fs::path make_temp_dir(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

std::string toml_string(const fs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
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
  const fs::path work = make_temp_dir("kelm-bench-check");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);

  const auto version = snapshot::detect_game_version(game).value_or("1.37.5");
  auto built = build_base_in_child(game, version, work);
  if (!built) return 1;
  const BenchBaseData base(game, version, std::move(*built));
  kelm::logging::install_sink(print_check_progress);

  std::string project = "[project]\ngame = \"eu4\"\n";
  for (int i = first + 1; i < argc; ++i) {
    const auto mod = fs::absolute(argv[i]);
    project += "\n[[project.mods]]\npath = " + toml_string(mod) + "\nid = " + toml_string(mod.filename()) + "\n";
  }
  std::ofstream(work / "kelm.toml") << project;
  const kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});
  const kelm::check::CheckOptions options{kelm::check::AnalysisMode::Semantic, true, true};

  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  const auto cold = kelm::check::run_checks_with_options(request, options, base);
  const double seconds = kelm::bench::seconds_since(start);
  // The warm run starts while the cold result is still held, so the last line's peak is the
  // higher of the two; this is what one `kelm check` run costs.
  std::printf("cold_peak_rss_mb=%ld\n", kelm::bench::peak_rss_mb());
  start = std::chrono::steady_clock::now();
  const auto warm = kelm::check::run_checks_with_options(request, options, base);
  const double warm_seconds = kelm::bench::seconds_since(start);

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
  std::printf("same_findings_cold_and_warm=%s\n", cold.findings == warm.findings ? "yes" : "no");

  std::error_code ec;
  fs::remove_all(work, ec);
  std::printf("findings=%zu strict=%zu advisory=%zu fatal=%zu parse_issues=%zu seconds=%.3f warm_seconds=%.3f threads=%d peak_rss_mb=%ld\n",
              cold.findings.size(), cold.strict_findings.size(), cold.advisory_findings.size(), cold.fatal_errors.size(),
              cold.parse_issue_records.size(), seconds, warm_seconds,
              threads ? static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism))
                      : tbb::info::default_concurrency(),
              kelm::bench::peak_rss_mb());
  return cold.fatal_errors.empty() ? 0 : 1;
}
