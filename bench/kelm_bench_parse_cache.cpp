// Parses every script file (.txt, .gui, .gfx, .lua) under the content folders of a game or mod
// root three ways: uncached (decode + parse), through a cold parse cache (empty: every file is
// parsed and stored) and through the warm cache (every file is a hit). Single-threaded first
// (uncached and warm: best of three), then on all cores. Each line reads
//   files=N bytes=B diagnostics=D seconds=S MBps=X threads=T peak_rss_mb=M mode=uncached|cold|warm hits=H
// Then the parts of a warm hit, single-threaded, best of three, one line each:
//   part=key|read|decode seconds=S
// key: the content keys of all files; read: opening, reading and touching every entry file;
// decode: decoding every entry from memory into its tree (and dropping the tree).
// Usage: kelm_bench_parse_cache ROOT [CACHE_DIR [warm-only]]
//   CACHE_DIR defaults to a fresh directory under /tmp, removed at the end; "warm-only" measures
//   only the warm runs over an already filled CACHE_DIR (for profiling).

#include <stdlib.h>
#include <sys/stat.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parse_cache/cached_parse.h"
#include "kelm/game/eu4/script/parse_cache/entry.h"
#include "kelm/game/eu4/script/parse_cache/layout.h"
#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/platform/cache_store/read_buffer.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace pc = kelm::game::eu4::script::parse_cache;

namespace {

using kelm::bench::SourceFile;
using kelm::bench::peak_rss_mb;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Outcome {
  std::size_t diagnostics = 0;
  std::size_t hits = 0;
};

// One file: its diagnostic count and whether it was a cache hit.
using ParseOne = std::function<std::pair<std::size_t, bool>(const SourceFile&)>;

Outcome run(const std::vector<SourceFile>& files, const ParseOne& parse_one, bool parallel) {
  std::atomic<std::size_t> diagnostics{0}, hits{0};
  auto body = [&](std::size_t i) {
    const auto [d, hit] = parse_one(files[i]);
    diagnostics += d;
    hits += hit ? 1 : 0;
  };
  if (parallel)
    tbb::parallel_for(std::size_t{0}, files.size(), body);
  else
    for (std::size_t i = 0; i < files.size(); ++i) body(i);
  return {diagnostics.load(), hits.load()};
}

void print_line(std::size_t files, std::size_t bytes, const Outcome& o, double seconds, int threads, const char* mode) {
  std::printf("files=%zu bytes=%zu diagnostics=%zu seconds=%.4f MBps=%.1f threads=%d peak_rss_mb=%.1f mode=%s hits=%zu\n",
              files, bytes, o.diagnostics, seconds, static_cast<double>(bytes) / 1e6 / seconds, threads, peak_rss_mb(),
              mode, o.hits);
  std::fflush(stdout);
}

template <typename F>
double timed(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <typename F>
double best_of_three(F&& f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, timed(f));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelm_bench_parse_cache ROOT [CACHE_DIR]\n");
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path root = argv[1];
  bool remove_cache = false;
  fs::path cache_root;
  if (argc > 2) {
    cache_root = argv[2];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "kelm-bench-parse-cache-XXXXXX").string();
    cache_root = ::mkdtemp(tmpl.data());
    remove_cache = true;
  }
  const fs::path generation = pc::parser_cache_root(cache_root);

  const std::vector<SourceFile> files = kelm::bench::read_script_files(root);
  const std::size_t bytes = kelm::bench::total_bytes(files);

  const ParseOne uncached = [](const SourceFile& f) {
    auto text = kelm::game::eu4::text::decode_paradox_bytes(f.bytes);
    auto [file, diagnostics] = pc::parse_clausewitz_for_path(f.relative, text.view());
    return std::pair<std::size_t, bool>{diagnostics.size(), false};
  };
  const ParseOne cached = [&](const SourceFile& f) {
    auto r = pc::parse_clausewitz_bytes_cached_in(generation, f.relative, bytes_of(f.bytes));
    return std::pair<std::size_t, bool>{r.diagnostics.size(), r.cache_hit};
  };
  auto clear_cache = [&] {
    std::error_code ec;
    fs::remove_all(cache_root / "parse", ec);
  };

  const bool warm_only = argc > 3 && std::string(argv[3]) == "warm-only";
  const int threads = tbb::info::default_concurrency();
  for (const bool parallel : {false, true}) {
    const int t = parallel ? threads : 1;
    Outcome o;
    double best = 1e30;
    if (warm_only) {
      for (int i = 0; i < 3; ++i) best = std::min(best, timed([&] { o = run(files, cached, parallel); }));
      print_line(files.size(), bytes, o, best, t, "warm");
      continue;
    }
    for (int i = 0; i < 3; ++i) best = std::min(best, timed([&] { o = run(files, uncached, parallel); }));
    print_line(files.size(), bytes, o, best, t, "uncached");

    clear_cache();
    const double cold = timed([&] { o = run(files, cached, parallel); });
    print_line(files.size(), bytes, o, cold, t, "cold");

    best = 1e30;
    for (int i = 0; i < 3; ++i) best = std::min(best, timed([&] { o = run(files, cached, parallel); }));
    print_line(files.size(), bytes, o, best, t, "warm");
  }

  // Where a warm hit's time goes.
  {
    std::vector<std::string> keys;
    const double key = best_of_three([&] {
      keys.clear();
      for (const auto& f : files)
        keys.push_back(pc::parse_cache_key(pc::parser_tag(f.relative), bytes_of(f.bytes)));
    });
    std::printf("part=key seconds=%.4f\n", key);

    kelm::platform::cache_store::ReadBuffer buffer;
    std::vector<std::vector<std::uint8_t>> entries(keys.size());
    const double read = best_of_three([&] {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        auto r = buffer.read_file_keep_open(pc::entry_path(generation, keys[i]));
        if (!r) continue;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        ::futimens(r->fd.get(), times);
        if (entries[i].size() != r->bytes.size()) entries[i].assign(r->bytes.begin(), r->bytes.end());
      }
    });
    std::printf("part=read seconds=%.4f\n", read);

    std::size_t decoded = 0;
    const double decode = best_of_three([&] {
      decoded = 0;
      for (std::size_t i = 0; i < keys.size(); ++i)
        if (auto r = pc::decode_parse_cache_result(entries[i], pc::kParseCacheVersion, keys[i]); r && *r) ++decoded;
    });
    std::printf("part=decode seconds=%.4f entries=%zu\n", decode, decoded);
    std::fflush(stdout);
  }

  if (remove_cache) {
    std::error_code ec;
    fs::remove_all(cache_root, ec);
  }
  return 0;
}
