// Loads an installed base snapshot the way an analysis does: its identity (stable read and
// digest of snapshot.bin), then the decode through an empty decode cache; best of 3. The first
// run writes the decoded file into the cache root (KELM_CACHE_ROOT, else the user's cache) when
// it is missing, in the background and waited for outside the timing, so the best run is a warm
// one. A further load of the same digest must decode
// nothing. The last line reads
//   snapshot_bytes=B identity_seconds=I load_seconds=L seconds=S first_load_seconds=F peak_rss_mb=M rss_anon_mb=A
// with the best identity and load times and their sum, the first run's load, the peak resident
// and the peak anonymous resident memory.
// Usage: kelm_bench_base_load DATA_ROOT [GAME_VERSION]   (default: the first installed eu4 version)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "kelm/game/eu4/base/snapshot/decode_cache.h"
#include "kelm/game/eu4/base/snapshot/installed_identity.h"
#include "kelm/game/eu4/base/snapshot/listing.h"
#include "kelm/model/drop_in_background.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/measure.h"

namespace snapshot = kelm::game::eu4::base::snapshot;
using kelm::bench::peak_rss_mb;
using kelm::bench::seconds_since;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DATA_ROOT [GAME_VERSION]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  ::setenv("KELM_DATA_DIR", argv[1], 1);
  std::string version = argc == 3 ? argv[2] : "";
  if (version.empty()) {
    auto entries = snapshot::list_installed_base_data();
    if (!entries) fail(entries.error());
    auto eu4 = std::find_if(entries->begin(), entries->end(), [](const auto& e) { return e.game == "eu4"; });
    if (eu4 == entries->end()) fail("no installed eu4 base data under the data root");
    version = eu4->game_version;
  }

  kelm::bench::AnonPeakSampler anon;
  double first_load = 0;
  double best_identity = 1e9;
  double best_load = 1e9;
  std::uint64_t snapshot_bytes = 0;
  for (int run = 0; run < 3; ++run) {
    snapshot::clear_decode_cache();
    auto start = std::chrono::steady_clock::now();
    auto identity = snapshot::installed_base_snapshot_identity("eu4", version);
    if (!identity) fail(identity.error());
    if (!*identity) fail("eu4 " + version + " is not installed");
    const double identity_seconds = seconds_since(start);
    snapshot_bytes = (*identity)->fingerprint.size;

    start = std::chrono::steady_clock::now();
    auto loaded = snapshot::load_installed_base_snapshot("eu4", version, **identity, false);
    if (!loaded) fail(loaded.error());
    const double load_seconds = seconds_since(start);
    // A first load writes the decoded file in the background; the later runs time reading it.
    kelm::model::wait_for_background_releases();
    std::printf("run=%d identity_seconds=%.3f load_seconds=%.3f\n", run, identity_seconds, load_seconds);
    best_identity = std::min(best_identity, identity_seconds);
    best_load = std::min(best_load, load_seconds);
    if (run == 0) first_load = load_seconds;

    if (run == 2) {
      const std::uint64_t decodes = snapshot::decode_cache_decode_count();
      auto again = snapshot::load_installed_base_snapshot("eu4", version, **identity, false);
      if (!again || again->snapshot != loaded->snapshot || snapshot::decode_cache_decode_count() != decodes)
        fail("a second load of the same digest decoded again");
      std::printf("second_load_decodes=0\n");
    }
  }
  std::printf(
      "snapshot_bytes=%llu identity_seconds=%.3f load_seconds=%.3f seconds=%.3f first_load_seconds=%.3f "
      "peak_rss_mb=%ld rss_anon_mb=%ld\n",
      static_cast<unsigned long long>(snapshot_bytes), best_identity, best_load, best_identity + best_load, first_load,
      peak_rss_mb(), anon.peak_mb());
  return 0;
}
