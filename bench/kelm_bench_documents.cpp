// Discovers and loads every text document (script, localisation, CSV, JSON) of one or more game
// or mod roots on all cores, once with an empty parse cache and once with the cache it filled.
// Then loads again on one thread to show that the results do not depend on the thread count.
// The last line reads
//   documents=N issues=I cold_seconds=C warm_seconds=W one_thread_seconds=O threads=T peak_rss_mb=M same_output=yes|no
// Usage: kelm_bench_documents ROOT [ROOT...]

#include <stdlib.h>
#include <sys/resource.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/text_documents.h"

namespace fs = std::filesystem;
namespace documents = kelm::game::eu4::script::documents;

namespace {

struct Run {
  std::size_t documents = 0;
  std::uint64_t issues = 0;
  double seconds = 0;
  std::vector<std::string> fingerprint;  // per document: path, family, issue count
};

Run load_all(const std::vector<fs::path>& roots) {
  Run run;
  const auto start = std::chrono::steady_clock::now();
  for (const fs::path& root : roots) {
    const auto loaded = kelm::bench::load_text_documents(root);
    run.documents += loaded.documents.size();
    for (const auto& doc : loaded.documents) {
      const auto issues = documents::document_issues(doc);
      run.issues += issues.size();
      run.fingerprint.push_back(std::string(documents::document_relative_path(doc)) + " " +
                                std::to_string(static_cast<int>(documents::document_family(doc))) + " " +
                                std::to_string(issues.size()));
    }
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROOT [ROOT...]\n", argv[0]);
    return 2;
  }
  std::vector<fs::path> roots(argv + 1, argv + argc);

  // A fresh parse cache, so that the first run parses everything.
  std::string cache_template = (fs::temp_directory_path() / "kelm-bench-documents-XXXXXX").string();
  const fs::path cache = ::mkdtemp(cache_template.data());
  ::setenv("KELM_CACHE_ROOT", cache.c_str(), 1);

  const int threads = tbb::info::default_concurrency();
  const Run cold = load_all(roots);
  const Run warm = load_all(roots);
  Run one;
  tbb::task_arena single(1);
  single.execute([&] { one = load_all(roots); });

  std::error_code ec;
  fs::remove_all(cache, ec);

  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  const bool same = cold.fingerprint == warm.fingerprint && cold.fingerprint == one.fingerprint;
  std::printf("documents=%zu issues=%llu cold_seconds=%.3f warm_seconds=%.3f one_thread_seconds=%.3f threads=%d peak_rss_mb=%ld same_output=%s\n",
              cold.documents, static_cast<unsigned long long>(cold.issues), cold.seconds, warm.seconds, one.seconds, threads,
              usage.ru_maxrss / 1024, same ? "yes" : "no");
  return same ? 0 : 1;
}
