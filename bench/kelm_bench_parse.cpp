// Decodes and parses every script file (.txt, .gui, .gfx, .lua) under the content folders of a
// game or mod root: single-threaded (best of three runs), then on all cores with every tree held
// at once (also best of three; the trees of one run are dropped before the next starts, outside
// the timed span). The last line reads
//   files=N bytes=B diagnostics=D seconds=S MBps=X threads=T peak_rss_mb=M cpu_seconds=C
// where C is the best run's processor time over all threads: on a machine shared with other
// work, the wall time of a run counts the time its threads waited for a core, the processor time
// does not.
// Usage: kelm_bench_parse ROOT [--show-diagnostics] [--runs N] [--single-only | --threads-only]
// (--single-only, --threads-only and a small --runs serve profiling under valgrind or perf.)

#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string_view>
#include <iostream>
#include <string>
#include <vector>


#include "kelm/game/eu4/script/parse_cache/parse_for_path.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "support/script_files.h"

namespace fs = std::filesystem;
namespace parser = kelm::game::eu4::script::parser;

namespace {

using kelm::bench::SourceFile;
using kelm::bench::peak_rss_mb;

struct Parsed {
  std::string text;  // decoded text kept beside its tree
  parser::AstFile file;
  std::vector<parser::ParseDiagnostic> diagnostics;
};

Parsed parse_one(const SourceFile& f) {
  Parsed out;
  auto decoded = kelm::game::eu4::text::decode_paradox_bytes(f.bytes);
  auto [file, diagnostics] = kelm::game::eu4::script::parse_cache::parse_clausewitz_for_path(f.relative, decoded.view());
  if (!decoded.is_borrowed()) out.text = std::move(decoded).into_string();
  out.file = std::move(file);
  out.diagnostics = std::move(diagnostics);
  return out;
}

// Where the bytes of the held trees go: the nodes themselves, texts too long to sit inside their
// node, and decoded texts kept beside their trees.
struct TreeAccount {
  std::size_t statements = 0;
  std::size_t blocks = 0;
  std::size_t long_texts = 0;
  std::size_t long_text_bytes = 0;

  void add_text(std::string_view text) {
    if (text.size() <= parser::CompactText::kInlineCapacity) return;
    ++long_texts;
    long_text_bytes += text.size();
  }
  void add(std::span<const parser::AstStatement> list) {
    statements += list.size();
    for (const auto& s : list) {
      add_text(s.is_comment() ? s.text() : s.key());
      if (s.is_comment()) continue;
      const parser::AstValue& v = s.value();
      if (v.is_block()) {
        ++blocks;
        add(v.items());
      } else {
        add_text(v.scalar().text());
      }
    }
  }
};

// The best wall time and the best processor time of a series of runs, each the minimum over them.
struct BestTimes {
  double wall = 1e30;
  double cpu = 1e30;
};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs `work` and keeps its wall and processor times in `best`.
template <typename Work>
void time_run(BestTimes& best, Work work) {
  const double cpu0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  work();
  best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  best.cpu = std::min(best.cpu, process_cpu_seconds() - cpu0);
}

void print_line(std::size_t files, std::size_t bytes, std::size_t diagnostics, BestTimes best, int threads) {
  std::printf("files=%zu bytes=%zu diagnostics=%zu seconds=%.4f MBps=%.1f threads=%d peak_rss_mb=%.1f cpu_seconds=%.4f\n",
              files, bytes, diagnostics, best.wall, static_cast<double>(bytes) / 1e6 / best.wall, threads, peak_rss_mb(),
              best.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelm_bench_parse ROOT [--show-diagnostics] [--runs N] [--single-only | --threads-only]\n");
    return 2;
  }
  const fs::path root = argv[1];
  bool show = false;
  bool single_only = false;
  bool threads_only = false;
  int runs = 3;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--show-diagnostics") {
      show = true;
    } else if (arg == "--single-only") {
      single_only = true;
    } else if (arg == "--threads-only") {
      threads_only = true;
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  kelm::platform::tune_allocator();
  const std::vector<SourceFile> files = kelm::bench::read_script_files(root);
  const std::size_t bytes = kelm::bench::total_bytes(files);

  // Single-threaded: best of three; each tree is dropped as soon as it is built.
  std::size_t diagnostics = 0;
  if (!threads_only) {
    BestTimes best;
    for (int run = 0; run < runs; ++run) {
      time_run(best, [&] {
        diagnostics = 0;
        for (const auto& f : files) diagnostics += parse_one(f).diagnostics.size();
      });
    }
    print_line(files.size(), bytes, diagnostics, best, 1);
  }
  if (single_only) return 0;

  // All cores, every tree held at once. The previous run's trees are dropped untimed.
  const int threads = tbb::info::default_concurrency();
  std::vector<Parsed> results;
  BestTimes parallel;
  for (int run = 0; run < runs; ++run) {
    results.clear();
    results.resize(files.size());
    time_run(parallel, [&] {
      tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) { results[i] = parse_one(files[i]); });
    });
  }
  diagnostics = 0;
  for (const auto& r : results) diagnostics += r.diagnostics.size();

  std::size_t held = 0;
  for (const auto& r : results) held += parser::owned_bytes(r.file.statements) + r.text.capacity();
  std::printf("trees_held_mb=%.1f source_mb=%.1f ratio=%.2f\n", static_cast<double>(held) / 1e6,
              static_cast<double>(bytes) / 1e6, static_cast<double>(held) / static_cast<double>(bytes));
  TreeAccount account;
  std::size_t kept_text = 0;
  for (const auto& r : results) {
    account.add(r.file.statements);
    kept_text += r.text.capacity();
  }
  std::printf("statements=%zu node_bytes=%zu node_mb=%.1f blocks=%zu long_texts=%zu long_text_mb=%.1f kept_source_mb=%.1f\n",
              account.statements, sizeof(parser::AstStatement),
              static_cast<double>(account.statements * sizeof(parser::AstStatement)) / 1e6, account.blocks,
              account.long_texts, static_cast<double>(account.long_text_bytes) / 1e6, static_cast<double>(kept_text) / 1e6);
  if (show) {
    for (const auto& r : results)
      for (const auto& d : r.diagnostics)
        std::fprintf(stderr, "%s:%u:%u: %s: %s\n", r.file.path.c_str(), d.span.start.line, d.span.start.column,
                     std::string(parser::parse_diagnostic_code_name(d.code)).c_str(), d.message.c_str());
  }
  print_line(files.size(), bytes, diagnostics, parallel, threads);
  return 0;
}
