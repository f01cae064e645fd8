// Per-mod snapshots on real mods: each mod is listed and built with a cold, then a warm parse
// cache, stored, loaded back from its snapshot file (the check against the mod's files
// included) and then taken from the process map. One line per mod, then the totals:
//   mods=N documents=D archive_mb=A file_mb=F warm_build_s=B store_s=S disk_hit_s=H process_hit_s=P threads=T peak_rss_mb=M
// Usage: kelm_bench_mod_snapshot MOD_ROOT [MOD_ROOT...]

#include <stdlib.h>
#include <sys/resource.h>
#include <tbb/info.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/mod_snapshot/load_or_build.h"
#include "kelm/input/mod_snapshot/parse_mod_documents.h"
#include "kelm/input/mod_snapshot/process_map.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/input/mod_snapshot/store/mod_snapshot_store.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/platform/allocator/tune_allocator.h"
#include "support/measure.h"

namespace fs = std::filesystem;
namespace snapshot = kelm::input::mod_snapshot;
using kelm::input::file_filter::FileFilter;

namespace {

using kelm::bench::peak_rss_mb;
using kelm::bench::seconds_since;

// Sums over the mods, in seconds and in megabytes of 1e6 bytes. The cold build has no field here,
// so it shows only in the per-mod lines. A mod whose store fails adds nothing; one that loads back
// unequal is still added.
struct Totals {
  std::size_t documents = 0;
  double archive_mb = 0;
  double file_mb = 0;
  double warm_build = 0;
  double store = 0;
  double disk_hit = 0;
  double process_hit = 0;
};

// Listing the files is part of the work, so both build timings include it. A listing error ends
// the whole process with status 1, before any totals are printed.
snapshot::ParsedModDocuments build(const fs::path& root, const std::string& label, const FileFilter& filter) {
  auto files = kelm::input::file_filter::collect_content_files(root, filter, label);
  if (!files) {
    std::fprintf(stderr, "%s\n", files.error().display().c_str());
    std::exit(1);
  }
  return snapshot::parse_mod_documents(label, root, *files, filter);
}

// Returns true only if the snapshot came back from disk with an index equal to the stored one. The
// steps depend on their order: the cold build fills the parse cache for the warm one, the store
// writes what the disk load reads, and that load fills the process map for the last one.
bool run_mod(const fs::path& root, Totals& totals) {
  const FileFilter filter;
  const std::string label = root.filename().string();
  // The store and both loads must use this same key, or the loads would not find the stored
  // snapshot.
  const std::string key = "bench-" + label;
  const std::string& version = kelm::game::eu4::base::version::per_mod_snapshot_tag();

  auto start = std::chrono::steady_clock::now();
  (void)build(root, label, filter);
  const double cold = seconds_since(start);

  start = std::chrono::steady_clock::now();
  snapshot::ParsedModDocuments warm = build(root, label, filter);
  const double warm_s = seconds_since(start);

  const auto store = kelm::input::mod_snapshot::store::ModSnapshotStore::open_default();
  start = std::chrono::steady_clock::now();
  // The warm build's data is moved in and handed back as `data`, which serves below as the
  // reference for the comparison.
  auto [data, outcome] = store.store(key, version, "eu4", std::move(warm.data));
  const double store_s = seconds_since(start);
  if (!outcome.stored()) {
    std::fprintf(stderr, "store failed: %s\n", outcome.error().c_str());
    return false;
  }

  // The index of a large mod takes gigabytes; no more copies are held than the comparison needs.
  snapshot::reset_mod_snapshots_for_tests();
  kelm::input::resolve::ResolvedMod mod;
  mod.steam_id_text = label;
  mod.root = root;
  mod.inventory_paths = data.inventory_paths;
  start = std::chrono::steady_clock::now();
  auto disk = snapshot::load_or_build_mod_snapshot("eu4", mod, filter, key);
  const double disk_s = seconds_since(start);
  // Equality alone would not prove a disk hit, since the call may also build the snapshot afresh
  // and get the same index; hence the from_disk_cache test.
  const bool equal = disk && *disk && (*disk)->from_disk_cache && (*disk)->semantic_index == data.semantic_index;
  // A reference into `data`, not a copy, so the counts must be taken before `data` is cleared
  // below.
  const kelm::model::semantic::SemanticIndex& reference = data.semantic_index;
  const std::size_t documents = reference.documents.size();
  const std::size_t records =
      reference.scopes.size() + reference.symbol_definitions.size() + reference.symbol_references.size() +
      reference.alias_usages.size() + reference.key_usages.size() + reference.scalar_assignments.size() +
      reference.localisation_definitions.size() + reference.localisation_duplicates.size() + reference.ui_definitions.size() +
      reference.resource_references.size() + reference.json_properties.size() + reference.csv_rows.size() +
      reference.parse_issues.size();
  // Both are released before the clock starts, so that freeing large indexes is not counted in the
  // process hit.
  data = {};
  disk = {};
  start = std::chrono::steady_clock::now();
  // No reset comes between this load and the one before it, so the process map can answer. `equal`
  // speaks for the disk load alone.
  auto process = snapshot::load_or_build_mod_snapshot("eu4", mod, filter, key);
  const double process_s = seconds_since(start);
  process = {};
  snapshot::reset_mod_snapshots_for_tests();

  const double archive_mb = outcome.sizes().uncompressed_bytes / 1e6;
  const double file_mb = outcome.sizes().compressed_bytes / 1e6;
  std::printf(
      "mod=%s documents=%zu records=%zu archive_mb=%.1f file_mb=%.1f cold_build_s=%.3f warm_build_s=%.3f store_s=%.3f "
      "disk_hit_s=%.3f process_hit_s=%.3f loaded_equal=%s\n",
      label.c_str(), documents, records, archive_mb, file_mb, cold, warm_s, store_s, disk_s, process_s, equal ? "yes" : "no");
  std::fflush(stdout);
  totals.documents += documents;
  totals.archive_mb += archive_mb;
  totals.file_mb += file_mb;
  totals.warm_build += warm_s;
  totals.store += store_s;
  totals.disk_hit += disk_s;
  totals.process_hit += process_s;
  return equal;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MOD_ROOT [MOD_ROOT...]\n", argv[0]);
    return 2;
  }
  kelm::platform::tune_allocator();
  // mkdtemp replaces the X characters in place, so the template has to be a writable string.
  std::string cache_template = (fs::temp_directory_path() / "kelm-bench-msnap-XXXXXX").string();
  const fs::path cache = ::mkdtemp(cache_template.data());
  ::setenv("KELM_CACHE_ROOT", cache.c_str(), 1);
  snapshot::set_progress_line_sink([](std::string_view) {});
  (void)kelm::game::eu4::base::version::per_mod_snapshot_tag();  // loads the rule pack outside the timings

  Totals totals;
  bool all_equal = true;
  // run_mod stands left of && so that it runs for every mod: with results true, false, true the
  // third mod is still measured, and all_equal ends false.
  for (int i = 1; i < argc; ++i) all_equal = run_mod(argv[i], totals) && all_equal;

  std::error_code ec;
  // With the error_code overload a failed removal does not throw, so the totals are still printed.
  fs::remove_all(cache, ec);
  std::printf(
      "mods=%d documents=%zu archive_mb=%.1f file_mb=%.1f warm_build_s=%.3f store_s=%.3f disk_hit_s=%.3f process_hit_s=%.3f "
      "threads=%d peak_rss_mb=%ld\n",
      argc - 1, totals.documents, totals.archive_mb, totals.file_mb, totals.warm_build, totals.store, totals.disk_hit,
      totals.process_hit, tbb::info::default_concurrency(), peak_rss_mb());
  return all_equal ? 0 : 1;
}
