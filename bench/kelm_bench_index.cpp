// Discovers, loads and indexes one or more roots (the base game first, then mods) on all cores,
// starting with an empty parse cache; then again with the cache it filled, and once more on one
// thread to show that the index does not depend on the thread count. The last line reads
//   documents=N definitions=D references=R issues=I seconds=S threads=T peak_rss_mb=M
//   culture_references=C culture_group_references=G
// with the seconds and the peak memory of the first run (empty cache, all cores).
// Usage: kelm_bench_index ROOT [ROOT...]

#include <stdlib.h>
#include <sys/resource.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/cultures/culture_references.h"
#include "kelm/game/eu4/script/documents/document_index.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/measure.h"
#include "support/text_documents.h"

namespace fs = std::filesystem;
namespace documents = kelm::game::eu4::script::documents;
using kelm::model::semantic::SemanticIndex;

namespace {

using kelm::bench::peak_rss_mb;
using kelm::bench::seconds_since;

struct Run {
  SemanticIndex index;
  double load_seconds = 0;
  double seconds = 0;
};

// Every root's documents, loaded in root order, then one index of them all.
Run index_roots(const std::vector<fs::path>& roots) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  std::vector<documents::TextDocument> all;
  for (const fs::path& root : roots) {
    auto loaded = kelm::bench::load_text_documents(root);
    for (auto& document : loaded.documents) all.push_back(std::move(document));
  }
  run.load_seconds = seconds_since(start);
  run.index = documents::build_semantic_index_from_owned_documents(std::move(all));
  run.seconds = seconds_since(start);
  return run;
}

void print_run(const char* name, const Run& run, int threads) {
  std::printf("run=%s load_seconds=%.3f index_seconds=%.3f seconds=%.3f threads=%d\n", name, run.load_seconds,
              run.seconds - run.load_seconds, run.seconds, threads);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [ROOT...]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  const std::vector<fs::path> roots(argv + 1, argv + argc);

  // A fresh parse cache, so that the first run parses everything.
  std::string cache_template = (fs::temp_directory_path() / "kelm-bench-index-XXXXXX").string();
  const fs::path cache = ::mkdtemp(cache_template.data());
  ::setenv("KELM_CACHE_ROOT", cache.c_str(), 1);

  const int threads = tbb::info::default_concurrency();
  Run cold = index_roots(roots);
  const long cold_peak = peak_rss_mb();
  print_run("cold", cold, threads);
  {
    const Run warm = index_roots(roots);
    print_run("warm", warm, threads);
  }
  Run one;
  tbb::task_arena single(1);
  single.execute([&] { one = index_roots(roots); });
  print_run("one_thread", one, 1);
  const bool same = one.index == cold.index;
  std::printf("same_index_for_1_and_%d_threads=%s\n", threads, same ? "yes" : "no");

  std::error_code ec;
  fs::remove_all(cache, ec);

  const SemanticIndex& index = cold.index;
  std::size_t culture_references = 0;
  std::size_t culture_group_references = 0;
  for (const auto& reference : index.resource_references) {
    culture_references += reference.kind == kelm::game::eu4::cultures::kCultureReferenceKind;
    culture_group_references += reference.kind == kelm::game::eu4::cultures::kCultureGroupReferenceKind;
  }
  std::printf(
      "lists scopes=%zu key_usages=%zu scalar_assignments=%zu alias_usages=%zu resource_references=%zu "
      "localisation_definitions=%zu ui_definitions=%zu csv_rows=%zu json_properties=%zu\n",
      index.scopes.size(), index.key_usages.size(), index.scalar_assignments.size(), index.alias_usages.size(),
      index.resource_references.size(), index.localisation_definitions.size(), index.ui_definitions.size(),
      index.csv_rows.size(), index.json_properties.size());
  std::printf(
      "documents=%zu definitions=%zu references=%zu issues=%zu seconds=%.3f threads=%d peak_rss_mb=%ld "
      "culture_references=%zu culture_group_references=%zu\n",
      index.documents.size(), index.symbol_definitions.size(), index.symbol_references.size(),
      index.parse_issues.size(), cold.seconds, threads, cold_peak, culture_references, culture_group_references);
  return same ? 0 : 1;
}
