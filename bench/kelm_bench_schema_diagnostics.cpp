// Times the editor's schema diagnostics over real script files with the built-in rule pack.
// Every .txt and .lua file under each root is read and decoded once (not timed); then
// `schema_diagnostics` runs on each file, on all cores and then on one thread. Prints the count
// of each code, then as its last line
//   files=N findings=F seconds=S one_thread_seconds=S1 threads=T peak_rss_mb=M
// Usage: kelm_bench_schema_diagnostics GAME [MOD...]

#include <fmt/format.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelm/game/eu4/cwt/rule_pack.h"
#include "kelm/game/eu4/editor/schema/schema_diagnostics.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/model/game_path/game_path.h"
#include "support/measure.h"
#include "kelm/util/ascii.h"

namespace fs = std::filesystem;
namespace schema = kelm::game::eu4::editor::schema;

namespace {

struct Document {
  kelm::model::game_path::GamePathBuf path;
  std::string text;
};

std::string read_bytes(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::string out;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// Every .txt and .lua file below `root` whose relative path is a game path, decoded.
void read_root(const fs::path& root, std::vector<Document>& out) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = kelm::util::ascii_lowercase(entry.path().extension().string());
    if (ext == ".txt" || ext == ".lua") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto path = kelm::model::game_path::GamePathBuf::parse(fs::relative(file, root).generic_string());
    if (!path) continue;
    out.push_back({std::move(*path), std::move(kelm::game::eu4::text::decode_paradox_bytes(read_bytes(file))).into_string()});
  }
}

std::vector<std::vector<schema::EditorDiagnostic>> check_all(const std::vector<Document>& documents) {
  std::vector<std::vector<schema::EditorDiagnostic>> out(documents.size());
  tbb::parallel_for(std::size_t{0}, documents.size(), [&](std::size_t i) {
    out[i] = schema::schema_diagnostics(kelm::game::eu4::cwt::cwt_query(), documents[i].path, documents[i].text,
                                        nullptr);
  });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelm_bench_schema_diagnostics GAME [MOD...]\n");
    return 2;
  }
  std::vector<Document> documents;
  for (int i = 1; i < argc; ++i) read_root(argv[i], documents);
  (void)kelm::game::eu4::cwt::cwt_query();  // the pack is compiled once per process, not per run

  const int threads = tbb::info::default_concurrency();
  auto start = std::chrono::steady_clock::now();
  const auto findings = check_all(documents);
  const double seconds = kelm::bench::seconds_since(start);

  start = std::chrono::steady_clock::now();
  tbb::task_arena(1).execute([&] { (void)check_all(documents); });
  const double one_thread_seconds = kelm::bench::seconds_since(start);

  std::map<std::string, std::size_t> per_code;
  std::size_t total = 0;
  for (const auto& file : findings)
    for (const auto& f : file) {
      ++per_code[f.code.value_or("-")];
      ++total;
    }
  for (const auto& [code, n] : per_code) fmt::print("{} {}\n", code, n);
  fmt::print("files={} findings={} seconds={:.3f} one_thread_seconds={:.3f} threads={} peak_rss_mb={}\n",
             documents.size(), total, seconds, one_thread_seconds, threads, kelm::bench::peak_rss_mb());
  return 0;
}
