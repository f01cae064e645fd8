// Builds the base snapshot of a game root three ways: cold (empty parse cache), warm (the cache
// the cold build filled), then decodes the bundle and checks that it matches. Stage lines go to
// standard error. The last line reads
//   files=N documents=D snapshot_bytes=B uncompressed_bytes=U parse_cache_hits=H build_seconds=S
//   encode_seconds=E decode_seconds=C threads=T peak_rss_mb=M
// with the cold build's time, encode stage and peak memory, and the warm build's cache hits.
// Usage: kelm_bench_base_build GAME_ROOT

#include <stdlib.h>
#include <sys/resource.h>
#include <tbb/info.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kelm/game/eu4/base/snapshot/base_snapshot_build.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"
#include "kelm/platform/allocator/tune_allocator.h"

namespace fs = std::filesystem;
namespace snapshot = kelm::game::eu4::base::snapshot;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the process's high-water mark, which never falls, so the value covers everything run up to
// the call. Linux gives ru_maxrss in KiB: 2097152 becomes 2048.
long peak_rss_mb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

struct Run {
  snapshot::BuiltBaseSnapshot built;
  snapshot::BaseBuildProfile profile;
  double seconds = 0;
};

// Only the build call is timed; creating the observer and finishing its profile stay outside the
// clock. A failed build ends the process with status 1, so callers get a Run that holds a built
// snapshot.
Run build(const fs::path& root) {
  Run run;
  auto observer = snapshot::BaseBuildObserver::stderr("eu4");
  const auto start = std::chrono::steady_clock::now();
  auto built = snapshot::build_base_snapshot_with_observer(kelm::game::eu4::profile::Eu4{}, root, std::nullopt,
                                                           snapshot::walk_game_inventory, observer);
  run.seconds = seconds_since(start);
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    std::exit(1);
  }
  run.built = std::move(*built);
  // finish() is called on the moved observer, so this has to be its last use, after the build has
  // reported its stages to it.
  run.profile = std::move(observer).finish();
  return run;
}

// The first stage with the name wins. An unknown name gives 0, so a renamed stage would show up as
// encode_seconds=0.000 instead of an error.
std::uint64_t stage_ms(const snapshot::BaseBuildProfile& profile, std::string_view name) {
  for (const auto& s : profile.stages) {
    if (s.name == name) return s.elapsed_ms;
  }
  return 0;
}

void print_run(const char* name, const Run& run) {
  std::printf("run=%s seconds=%.3f", name, run.seconds);
  for (const auto& s : run.profile.stages) std::printf(" %s_ms=%llu", s.name.c_str(), static_cast<unsigned long long>(s.elapsed_ms));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s GAME_ROOT\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  const fs::path root = argv[1];
  // mkdtemp writes the directory's real name over the six X characters, so the template has to be
  // a mutable string. The variable is set before the first build, which therefore starts with an
  // empty cache.
  std::string cache_template = (fs::temp_directory_path() / "kelm-bench-base-build-XXXXXX").string();
  const fs::path cache = ::mkdtemp(cache_template.data());
  ::setenv("KELM_CACHE_ROOT", cache.c_str(), 1);

  Run cold = build(root);
  // Taken before the warm build and the decode, because their memory would raise the mark for good
  // while the cold result is still held.
  const long cold_peak = peak_rss_mb();
  print_run("cold", cold);
  for (const auto& s : cold.profile.encoded_sections) {
    std::printf("section=%s uncompressed_bytes=%llu compressed_bytes=%llu elapsed_ms=%llu\n", s.name.c_str(),
                static_cast<unsigned long long>(s.uncompressed_bytes), static_cast<unsigned long long>(s.compressed_bytes),
                static_cast<unsigned long long>(s.elapsed_ms));
  }
  // Must follow the cold build under the same cache root, since it reuses the parses stored there.
  Run warm = build(root);
  print_run("warm", warm);
  // An exact byte comparison: output that depends on whether parses came from the cache makes the
  // benchmark fail through its exit status.
  const bool same_bytes = warm.built.snapshot_bytes == cold.built.snapshot_bytes;

  const auto start = std::chrono::steady_clock::now();
  auto decoded = snapshot::decode_snapshot_bundle(cold.built.snapshot_bytes);
  const double decode_seconds = seconds_since(start);
  if (!decoded) {
    std::fprintf(stderr, "decode failed: %s\n", decoded.error().c_str());
    return 1;
  }
  std::printf("same_bytes_cold_and_warm=%s\n", same_bytes ? "yes" : "no");

  // With the error_code overload, a failed clean-up does not throw and cost the run its result
  // line.
  std::error_code ec;
  fs::remove_all(cache, ec);

  std::uint64_t uncompressed = 0;
  for (const auto& s : cold.profile.encoded_sections) uncompressed += s.uncompressed_bytes;
  std::printf(
      "files=%llu documents=%llu snapshot_bytes=%zu uncompressed_bytes=%llu parse_cache_hits=%llu build_seconds=%.3f "
      "encode_seconds=%.3f decode_seconds=%.3f threads=%d peak_rss_mb=%ld\n",
      static_cast<unsigned long long>(cold.profile.inventory_file_count),
      static_cast<unsigned long long>(cold.profile.document_count), cold.built.snapshot_bytes.size(),
      static_cast<unsigned long long>(uncompressed),
      static_cast<unsigned long long>(warm.profile.counts["parse_cache_hits"]), cold.seconds,
      static_cast<double>(stage_ms(cold.profile, "encode_snapshot")) / 1000.0, decode_seconds,
      tbb::info::default_concurrency(), cold_peak);
  // Differing bytes give status 1 only after the figures are printed; wrong usage gives 2.
  return same_bytes ? 0 : 1;
}
