/*
 * Gets one mod's snapshot from the cheapest source that still matches the mod's files. A separate
 * thread lists the files from the start, while the calling thread asks the process map and then
 * the snapshot file; a candidate from either is accepted only after first_stale_path finds no
 * difference. A candidate that is missing, stale or impossible to restore leads on to the next
 * source and at last to a build, whose data is stored if there is a key, then restored and
 * remembered. Data from disk and data from a build both pass through restore_mod_data.
 */
#include "kelm/input/mod_snapshot/load_or_build.h"

#include <fmt/format.h>

#include <chrono>
#include <future>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/input/file_filter/content_files.h"
#include "kelm/input/mod_snapshot/parse_mod_documents.h"
#include "kelm/input/mod_snapshot/process_map.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/input/mod_snapshot/restore_mod_data.h"
#include "kelm/input/mod_snapshot/revalidate.h"
#include "kelm/input/mod_snapshot/store/mod_snapshot_store.h"
#include "kelm/logging/log.h"

namespace kelm::input::mod_snapshot {

namespace {

using Clock = std::chrono::steady_clock;
using logging::field;
using logging::Level;

// Whole milliseconds, rounded down: 1999 microseconds give 1. The clock is steady, so a change of
// the system time cannot make the difference negative.
std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Byte counts for the progress lines; zeros stand for sizes that are not known, as when nothing
// was stored.
struct Sizes {
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
};

// A header that cannot be read gives zeros instead of an error, since the sizes are only reported
// and decide nothing.
Sizes header_sizes(const store::ModSnapshotStore& snapshots, std::string_view key, std::string_view version, std::string_view game) {
  const auto header = snapshots.read_header(key, version, game);
  return header ? Sizes{header->file_length, header->uncompressed_length} : Sizes{};
}

std::string table_counts(const model::semantic::SemanticIndex& index) {
  return fmt::format("documents={} scopes={} definitions={} references={}", index.documents.size(), index.scopes.size(),
                     index.symbol_definitions.size(), index.symbol_references.size());
}

// The mod's content listing, taken on its own thread from the start: the walk of a large mod
// takes a while and runs beside the snapshot's loading. The checks and a build share it. When a
// hit is likely, the documents are hashed on the same thread as well, so the check after the
// load finds them hashed.
class ListingAhead {
 public:
  // The task holds references to root and filter and a view of label, so all three must outlive
  // this object. The future comes from std::async, so its destructor waits for the task, and an
  // early return of the caller cannot leave the thread running on dangling references.
  ListingAhead(const std::filesystem::path& root, const file_filter::FileFilter& filter, std::string_view label, bool hash)
      : pending_(std::async(std::launch::async, [&root, &filter, label, hash] {
          ContentListing listed = file_filter::collect_content_files(root, filter, label);
          // A failed listing has no files to hash; its error is handed on through get().
          if (hash && listed) {
            std::vector<std::string> documents;
            for (auto& document : discover_mod_documents(root, *listed, filter)) documents.push_back(std::move(document.relative_path));
            hash_ahead(root, documents);
          }
          return listed;
        })) {}

  const ContentListing& get() {
    // A future gives its value only once, so the first call waits and keeps the result for later
    // calls. An exception thrown by the task comes out here.
    if (!listing_) listing_ = pending_.get();
    return *listing_;
  }

 private:
  std::future<ContentListing> pending_;
  std::optional<ContentListing> listing_;
};

// The hit is still the mod's content; logs the first difference when it is not.
bool hit_is_current(const resolve::ResolvedMod& mod, const ContentListing& listed, const std::vector<GamePathBuf>& inventory_paths,
                    const std::vector<DocumentToCheck>& documents) {
  // Needs a mod with a root; load_or_build_mod_snapshot has already returned for one without.
  const auto stale = first_stale_path(listed, *mod.root, inventory_paths, documents);
  if (!stale) return true;
  logging::log_fields(Level::Info, kInputResolutionLogTarget, {field("mod_id", mod.steam_id_text), field("path", *stale)},
                      "mod snapshot is stale");
  return false;
}

// The identity pointers lead into the snapshot's map, so the list may be used only while that
// snapshot lives unchanged. A document whose path does not parse, or that has no identity, gets a
// null pointer.
std::vector<DocumentToCheck> documents_of(const ModSemanticSnapshot& snapshot) {
  std::vector<DocumentToCheck> out;
  out.reserve(snapshot.semantic_index.documents.size());
  for (const auto& document : snapshot.semantic_index.documents) {
    const DocumentInputIdentity* identity = nullptr;
    if (auto path = GamePathBuf::parse(document.path)) {
      const auto it = snapshot.input_identity_by_path.find(*path);
      if (it != snapshot.input_identity_by_path.end()) identity = &it->second;
    }
    out.push_back({document.path, identity});
  }
  return out;
}

// Identities are matched by position here, not by path, so input_identities needs an entry, if
// only an empty one, for each document. The pointers lead into data, so the list must be used
// before data is moved.
std::vector<DocumentToCheck> documents_of(const CachedModData& data) {
  std::vector<DocumentToCheck> out;
  out.reserve(data.semantic_index.documents.size());
  for (std::size_t i = 0; i < data.semantic_index.documents.size(); ++i) {
    const auto& identity = data.input_identities[i];
    out.push_back({data.semantic_index.documents[i].path, identity ? &*identity : nullptr});
  }
  return out;
}

}  // namespace

std::expected<std::optional<ModSemanticSnapshot>, std::string> load_or_build_mod_snapshot(
    std::string_view game_id, const resolve::ResolvedMod& mod, const file_filter::FileFilter& filter,
    const std::optional<std::string>& snapshot_key) {
  std::optional<store::ModSnapshotStore> snapshots;
  // Without a key the store stays unopened, so each use of it below is behind a check of the key.
  if (snapshot_key) snapshots = store::ModSnapshotStore::open_default();
  // Must come before the listing, which dereferences the root. The empty optional counts as
  // success, not as an error.
  if (!mod.root) return std::optional<ModSemanticSnapshot>();
  const std::string& label = mod.steam_id_text;
  const std::string& version = game::eu4::base::version::per_mod_snapshot_tag();

  const Clock::time_point start = Clock::now();
  const std::string& prefix = logging::progress_prefix();
  emit_progress_line(fmt::format("{} mod_snapshot: start mod_id={}\n", prefix, label));
  std::error_code ignored;
  // An existing snapshot file makes a hit likely, so the documents are then hashed ahead. If the
  // existence test itself fails it gives false, and the hashing is just not started early.
  ListingAhead listing(*mod.root, filter, label,
                       snapshot_key && std::filesystem::exists(snapshots->snapshot_path(*snapshot_key, version, game_id), ignored));

  if (snapshot_key) {
    // When the map has no entry, && stops before listing.get(), so the disk lookup starts without
    // waiting for the listing.
    if (std::optional<ModSemanticSnapshot> hit = find_mod_snapshot(*snapshot_key);
        hit && hit_is_current(mod, listing.get(), hit->inventory_paths, documents_of(*hit))) {
      snapshots->touch(*snapshot_key, version, game_id);
      const Sizes sizes = header_sizes(*snapshots, *snapshot_key, version, game_id);
      emit_progress_line(fmt::format(
          "{} mod_snapshot: cache_hit mod_id={} source=process files={} elapsed_ms={} compressed_bytes={} "
          "uncompressed_bytes={} {}\n",
          prefix, label, hit->inventory_paths.size(), ms_since(start), sizes.compressed, sizes.uncompressed, table_counts(hit->semantic_index)));
      // from_disk_cache is as it was when the snapshot was remembered, so a hit in the map can
      // still carry true.
      return hit;
    }

    const Clock::time_point lookup_start = Clock::now();
    if (std::optional<store::LoadedModSnapshot> loaded = snapshots->load_with_archive(*snapshot_key, version, game_id);
        loaded && hit_is_current(mod, listing.get(), loaded->data.inventory_paths, documents_of(loaded->data))) {
      // Must be counted before the next line moves the index away.
      const DocumentParseStats stats = parse_stats_from_index(loaded->data.semantic_index);
      auto restored = restore_mod_data(std::move(loaded->data), stats, stats.clausewitz.issues, true, snapshot_key);
      if (restored) {
        const Sizes sizes = header_sizes(*snapshots, *snapshot_key, version, game_id);
        // Passing the archive makes the map keep that instead of a copy of the index. The
        // snapshot's counters and flag are remembered with it, so it may be moved out only
        // afterwards.
        remember_mod_snapshot(snapshot_key, *restored, std::move(loaded->archive));
        emit_progress_line(fmt::format(
            "{} mod_snapshot: cache_hit mod_id={} source=disk files={} lookup_ms={} elapsed_ms={} compressed_bytes={} "
            "uncompressed_bytes={} {}\n",
            prefix, label, restored->inventory_paths.size(), ms_since(lookup_start), ms_since(start), sizes.compressed, sizes.uncompressed,
            table_counts(restored->semantic_index)));
        return std::optional<ModSemanticSnapshot>(std::move(*restored));
      }
      // An entry that loads but cannot be restored does not fail the call: control goes on to the
      // build, which stores fresh data under the same key.
      logging::log_fields(Level::Warn, kInputResolutionLogTarget, {field("mod_id", label), field("error", restored.error())},
                          "discarding corrupt mod parse cache entry");
    }
  }

  // A check above may already have waited for the listing; the same result is then used again.
  // Without a listing there is nothing to build from, so its error ends the call.
  const ContentListing& files = listing.get();
  if (!files) return std::unexpected(files.error().display());

  const Clock::time_point parse_start = Clock::now();
  ParsedModDocuments parsed = parse_mod_documents(label, *mod.root, *files, filter);
  emit_progress_line(fmt::format("{} mod_snapshot: parse_done mod_id={} files={} elapsed_ms={} cache_hits={} cache_misses={}\n",
                                 prefix, label, parsed.data.inventory_paths.size(), ms_since(parse_start), parsed.parse_cache_hits, parsed.parse_cache_misses));
  emit_progress_line(fmt::format("{} mod_snapshot: semantic_done mod_id={} elapsed_ms={} {}\n", prefix, label,
                                 parsed.semantic_elapsed_ms, table_counts(parsed.data.semantic_index)));

  const Clock::time_point store_start = Clock::now();
  std::string_view state = "skipped";
  Sizes sizes;
  // Only the data leaves parsed here; parse_stats stays behind for the restore below.
  CachedModData data = std::move(parsed.data);
  if (snapshot_key) {
    // The store takes the data over and hands it back beside the outcome, so the snapshot can be
    // made from it without a second copy in this function.
    auto [back, outcome] = snapshots->store(*snapshot_key, version, game_id, std::move(data));
    data = std::move(back);
    if (outcome.stored()) {
      state = "stored";
      sizes = Sizes{outcome.sizes().compressed_bytes, outcome.sizes().uncompressed_bytes};
    } else {
      // A failed write is only logged, as the data in hand is still good for this call.
      state = "error";
      logging::log_fields(Level::Warn, kInputResolutionLogTarget, {field("mod_id", label), field("error", outcome.error())},
                          "failed to store mod parse cache entry");
    }
  }
  emit_progress_line(fmt::format(
      "{} mod_snapshot: cache_store mod_id={} state={} elapsed_ms={} total_ms={} compressed_bytes={} uncompressed_bytes={}\n",
      prefix, label, state, ms_since(store_start), ms_since(start), sizes.compressed, sizes.uncompressed));

  // These counters come straight from the parse, so they need not be recomputed from the index as
  // for a disk hit.
  auto restored = restore_mod_data(std::move(data), parsed.parse_stats, parsed.parse_stats.clausewitz.issues, false, snapshot_key);
  if (!restored) return std::unexpected(restored.error());
  // No archive is at hand after a build, so the map gets a full copy. This must precede the move
  // in the return.
  remember_mod_snapshot(snapshot_key, *restored);
  return std::optional<ModSemanticSnapshot>(std::move(*restored));
}

}  // namespace kelm::input::mod_snapshot
