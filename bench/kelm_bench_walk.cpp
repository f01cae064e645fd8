// Reads and parses every script file (.txt, .gui, .gfx) of a game or mod root (untimed), then
// times the statement walker over all of them, single-threaded (best of three) and on all cores,
// (the join of the per-file indexes timed apart), and the resolution of every symbol reference of the joined index through the hash lookup.
// The last lines read
//   walk files=N bytes=B scopes=S definitions=D references=R seconds=T MBps=X join_seconds=J threads=K
//   resolve references=R resolved=V seconds=T
// Usage: kelm_bench_walk ROOT

#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm/game/eu4/script/walker/statement_walker.h"
#include "kelm/platform/allocator/tune_allocator.h"

namespace fs = std::filesystem;
namespace script = kelm::game::eu4::script;
using kelm::model::semantic::SemanticIndex;

namespace {

// Returns paths relative to `root` with forward slashes, sorted so that a file's position, and
// with it the join order, doesn't depend on directory iteration.
std::vector<std::string> script_paths(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    // The comparison is case-sensitive, so a file ending in `.TXT` is left out.
    if (ext != ".txt" && ext != ".gui" && ext != ".gfx") continue;
    const std::string rel = fs::relative(entry.path(), root).generic_string();
    // Both prefixes are tested from the root, so a nested `localisation` folder is still read. The
    // second has no slash and also drops names such as `.github/`.
    if (rel.starts_with("localisation/") || rel.starts_with(".git")) continue;
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timings {
  double walk = 0;
  double join = 0;
};

// Gives each file its own index, then joins them in file order, so the order handed to the join is
// the same for serial and parallel walks. The two steps are timed separately into `timings`.
SemanticIndex walk_all(const std::vector<script::ParsedScriptFile>& files, bool parallel, Timings& timings) {
  const auto walk_start = std::chrono::steady_clock::now();
  const script::walker::ProvinceGroupNames names;
  // Sized before the walk so that parallel tasks write to distinct elements without a lock; the
  // vector must not grow while they run.
  std::vector<SemanticIndex> indexes(files.size());
  const auto one = [&](std::size_t i) {
    indexes[i] = script::walker::index_script_file(files[i], names, script::walker::embedded_schema_query());
  };
  if (parallel) {
    tbb::parallel_for(std::size_t{0}, files.size(), one);
  } else {
    for (std::size_t i = 0; i < files.size(); ++i) one(i);
  }
  timings.walk = seconds_since(walk_start);
  const auto join_start = std::chrono::steady_clock::now();
  SemanticIndex joined;
  joined.append_all(indexes);
  timings.join = seconds_since(join_start);
  return joined;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelm_bench_walk ROOT\n");
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path root = argv[1];
  const auto paths = script_paths(root);
  // One slot per path, filled in parallel by position, keeps `files` in the sorted order of
  // `paths`.
  std::vector<script::ParsedScriptFile> files(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(),
                    [&](std::size_t i) { files[i] = script::parse_script_file("bench", root, paths[i]); });
  std::size_t bytes = 0;
  for (const auto& f : files) bytes += f.source.size();

  // The huge starting values make the first run replace them.
  Timings best{1e30, 1e30};
  SemanticIndex index;
  for (int run = 0; run < 3; ++run) {
    Timings t;
    index = walk_all(files, false, t);
    // The walk time alone picks the best run, and the join time comes along from that same run.
    // With walks of 0.50, 0.40 and 0.45 s the second is kept, even if another run joined faster.
    if (t.walk < best.walk) best = t;
  }
  // `index` is captured by reference, so the counts are those of the latest walk. Throughput uses
  // decimal megabytes and leaves the join out: 300,000,000 bytes walked in 2 s print as 150.0.
  const auto print = [&](const Timings& t, int threads) {
    std::printf(
        "walk files=%zu bytes=%zu scopes=%zu definitions=%zu references=%zu seconds=%.4f MBps=%.1f join_seconds=%.4f "
        "threads=%d\n",
        files.size(), bytes, index.scopes.size(), index.symbol_definitions.size(), index.symbol_references.size(),
        t.walk, static_cast<double>(bytes) / 1e6 / t.walk, t.join, threads);
  };
  print(best, 1);
  Timings parallel;
  // The parallel walk runs once, not best of three, and its joined index is the one resolved
  // below.
  index = walk_all(files, true, parallel);
  print(parallel, tbb::info::default_concurrency());

  const auto resolve_start = std::chrono::steady_clock::now();
  // Building the lookup falls inside the timed span, so the resolve figure includes it. `index`
  // must not be reassigned after this point.
  const script::reference::DefinitionLookup lookup(index);
  std::size_t resolved = 0;
  for (const auto& r : index.symbol_references) {
    // A reference with several targets still counts once, so resolved= can't exceed references=.
    if (!script::reference::resolve_symbol_reference_targets(lookup, r).empty()) ++resolved;
  }
  std::printf("resolve references=%zu resolved=%zu seconds=%.4f\n", index.symbol_references.size(), resolved,
              seconds_since(resolve_start));
  return 0;
}
