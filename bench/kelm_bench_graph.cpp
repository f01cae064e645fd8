// The graph command's work on a project of mods over the base game: a base snapshot of GAME is
// built once and served as the installed snapshot, the project is bound, the call graphs are
// exported (scope all, format both) from the bound state, and the semantic graph of one family
// (common/ideas unless --family names another) is built and written from the same inventory
// and state; then the module report of the state is built with the graph command's 20 passes.
// The line before the last names the passes that changed a label (module_passes). The last line
// reads
//   nodes=N edges=E callsites=C mod_dirs=M bytes=B bind_seconds=S export_seconds=X semantic_seconds=Y
//   semantic_nodes=SN semantic_edges=SE json_bytes=J html_bytes=H module_seconds=Z modules=MC
//   module_nodes=MN threads=T peak_rss_mb=P
// (on one line): N, E and C of the whole call graph, B the bytes of every calls-export file.
// Usage: kelm_bench_graph [--threads N] [--family FAMILY] GAME [MOD...]

#include <stdlib.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kelm/check/runtime/binding/bind_runtime.h"
#include "kelm/graph/export/graph_export_run.h"
#include "kelm/graph/modules/module_report_run.h"
#include "kelm/graph/semantic/semantic_graph.h"
#include "kelm/graph/semantic/semantic_graph_files.h"
#include "kelm/input/resolve/build_input_inventory.h"
#include "kelm/input/resolve/resolve_input.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/installed_base.h"
#include "support/measure.h"

namespace fs = std::filesystem;
namespace snapshot = kelm::game::eu4::base::snapshot;
namespace graph = kelm::graph;
using kelm::bench::BenchBaseData;

namespace {

struct Written {
  std::uintmax_t bytes = 0;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over paths and contents, in path order
};

// What a run wrote below `root`, so that runs on 1 and 8 threads can be compared byte for byte.
Written written_below(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::ranges::sort(files);
  Written out;
  auto mix = [&](std::string_view bytes) {
    for (const char c : bytes) out.digest = (out.digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  };
  for (const auto& file : files) {
    mix(fs::relative(file, root).generic_string());
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mix(text);
    out.bytes += text.size();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  std::optional<tbb::global_control> threads;
  std::string family = "common/ideas";
  while (argc > first + 1) {
    const std::string_view flag = argv[first];
    if (flag == "--threads") {
      threads.emplace(tbb::global_control::max_allowed_parallelism, std::stoul(argv[first + 1]));
    } else if (flag == "--family") {
      family = argv[first + 1];
    } else {
      break;
    }
    first += 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--threads N] [--family FAMILY] GAME [MOD...]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path game = argv[first];
  const fs::path work = kelm::bench::make_temp_dir("kelm-bench-graph");
  ::setenv("KELM_DATA_DIR", (work / "data").c_str(), 1);
  ::setenv("KELM_CACHE_ROOT", (work / "cache").c_str(), 1);

  const auto version = snapshot::detect_game_version(game).value_or("1.37.5");
  auto built = kelm::bench::build_base_in_child(game, version, work);
  if (!built) return 1;
  const BenchBaseData base(game, version, std::move(*built));
  std::ofstream(work / "kelm.toml") << kelm::bench::project_toml(std::vector<fs::path>(argv + first + 1, argv + argc));
  const kelm::input::request::InputRequest request(kelm::input::request::InputSource::from_path(work / "kelm.toml"), {});

  auto start = std::chrono::steady_clock::now();
  auto resolved = kelm::input::resolve::resolve_input(request, true, nullptr, base);
  if (!resolved) return std::fprintf(stderr, "%s\n", resolved.error().display().c_str()), 1;
  auto inventory = kelm::input::resolve::build_input_inventory(std::move(*resolved), base);
  if (!inventory) return std::fprintf(stderr, "%s\n", inventory.error().display().c_str()), 1;
  auto state = kelm::check::runtime::binding::bind_runtime(*inventory);
  if (!state) return std::fprintf(stderr, "%s\n", state.error().c_str()), 1;
  const double bind_seconds = kelm::bench::seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto exported = graph::export_::write_runtime_graphs(request, *state, work / "out", {});
  if (!exported) return std::fprintf(stderr, "%s\n", exported.error().c_str()), 1;
  const double export_seconds = kelm::bench::seconds_since(start);
  const auto calls = graph::export_::build_call_graph(*state);
  std::size_t callsites = 0;
  for (const auto& edge : calls.edges) callsites += edge.callsites.size();
  const auto written = written_below(work / "out");

  start = std::chrono::steady_clock::now();
  const auto artifact = graph::semantic::build_semantic_graph(*inventory, *state, family);
  if (!artifact) return std::fprintf(stderr, "%s\n", artifact.error().c_str()), 1;
  const fs::path semantic_dir = work / "semantic";
  fs::create_directories(semantic_dir);
  const auto json = graph::semantic::write_semantic_graph_json(semantic_dir / "semantic-graph.json", *artifact);
  const auto html = graph::semantic::write_semantic_graph_html(semantic_dir, *artifact);
  if (!json || !html) return std::fprintf(stderr, "%s\n", (json ? html.error() : json.error()).c_str()), 1;
  const double semantic_seconds = kelm::bench::seconds_since(start);

  // The graph command's work: project, propagate with 20 passes, assemble.
  start = std::chrono::steady_clock::now();
  const auto module_graph = graph::modules::project_module_graph(*state);
  const auto labels = graph::modules::propagate_module_labels(module_graph, 20);
  const auto modules = graph::modules::assemble_module_report(module_graph, labels);
  const double module_seconds = kelm::bench::seconds_since(start);

  std::printf("family=%s calls_digest=%016llx semantic_digest=%016llx module_passes=%u\n", family.c_str(),
              static_cast<unsigned long long>(written.digest),
              static_cast<unsigned long long>(written_below(semantic_dir).digest), labels.passes_with_changes);
  std::printf(
      "nodes=%zu edges=%zu callsites=%zu mod_dirs=%llu bytes=%ju bind_seconds=%.3f export_seconds=%.3f "
      "semantic_seconds=%.3f semantic_nodes=%zu semantic_edges=%zu json_bytes=%ju html_bytes=%ju module_seconds=%.3f "
      "modules=%llu module_nodes=%llu threads=%d "
      "peak_rss_mb=%ld\n",
      calls.nodes.size(), calls.edges.size(), callsites, static_cast<unsigned long long>(exported->mod_subgraphs),
      written.bytes, bind_seconds, export_seconds, semantic_seconds, artifact->nodes.size(), artifact->edges.size(),
      fs::file_size(semantic_dir / "semantic-graph.json"), fs::file_size(semantic_dir / "index.html"), module_seconds,
      static_cast<unsigned long long>(modules.module_count), static_cast<unsigned long long>(modules.node_count),
      threads ? static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism))
              : tbb::info::default_concurrency(),
      kelm::bench::peak_rss_mb());
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
