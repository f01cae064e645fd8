/*
 * Keeps snapshots for the life of the process in one map behind one mutex. An entry is either a
 * full copy, made for freshly built data, or a shared archive that is decoded at each hit. The
 * costly work of decoding, and of copying for an insert, is done outside the lock; copying a
 * stored snapshot for a hit is done under it. An exception while the map is being read or changed
 * sets the broken flag, which both finding and remembering check.
 */
#include "kelm/input/mod_snapshot/process_map.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "kelm/input/mod_snapshot/restore_mod_data.h"

namespace kelm::input::mod_snapshot {

namespace {

using model::semantic::SemanticIndex;

// The target gets its full size first, so the pieces write to separate ranges and need no lock.
// Lists of up to 2048 items are not split; 5000 items split into halves of 2500, which may split
// again into 1250. The item type must be default constructible.
template <typename T>
void copy_list(const std::vector<T>& from, std::vector<T>& to) {
  to.resize(from.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, from.size(), 2048), [&](const tbb::blocked_range<std::size_t>& r) {
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(r.begin()), from.begin() + static_cast<std::ptrdiff_t>(r.end()),
              to.begin() + static_cast<std::ptrdiff_t>(r.begin()));
  });
}

// Takes pointers to the index's list members and starts one task for each, so lists of different
// item types can go in one call.
template <typename... Lists>
void copy_lists(const SemanticIndex& from, SemanticIndex& to, Lists... lists) {
  tbb::parallel_invoke([&from, &to, lists] { copy_list(from.*lists, to.*lists); }...);
}

// A large mod's index holds millions of records; its lists are copied side by side, each in
// parallel pieces, which takes a fraction of a plain copy's time.
ModSemanticSnapshot copy_of(const ModSemanticSnapshot& from) {
  ModSemanticSnapshot to;
  // The two branches write different members of the target and so need no lock. A member added to
  // SemanticIndex or ModSemanticSnapshot must be added here as well, or copies lose it silently.
  tbb::parallel_invoke(
      [&] {
        copy_lists(from.semantic_index, to.semantic_index, &SemanticIndex::documents, &SemanticIndex::scopes,
                   &SemanticIndex::symbol_definitions, &SemanticIndex::symbol_references, &SemanticIndex::alias_usages,
                   &SemanticIndex::key_usages, &SemanticIndex::scalar_assignments, &SemanticIndex::localisation_definitions,
                   &SemanticIndex::localisation_duplicates, &SemanticIndex::ui_definitions, &SemanticIndex::resource_references,
                   &SemanticIndex::json_properties, &SemanticIndex::csv_rows, &SemanticIndex::parse_issues);
      },
      [&] {
        to.inventory_paths = from.inventory_paths;
        to.snapshot_key = from.snapshot_key;
        to.parse_ok_by_path = from.parse_ok_by_path;
        to.input_identity_by_path = from.input_identity_by_path;
        to.document_count = from.document_count;
        to.script_issue_count = from.script_issue_count;
        to.parse_stats = from.parse_stats;
        to.from_disk_cache = from.from_disk_cache;
      });
  return to;
}

// A remembered snapshot: a whole copy, or the archive it was restored from with the rest of
// what restoring it takes.
struct Remembered {
  // When this is set, the fields below are not read; when it is empty, archive must be set.
  std::optional<ModSemanticSnapshot> copy;
  std::shared_ptr<const store::SnapshotArchive> archive;
  DocumentParseStats parse_stats;
  std::uint64_t script_issue_count = 0;
  bool from_disk_cache = false;
  std::optional<std::string> snapshot_key;
};

// The mutex guards both the map and the flag. std::less<> allows a lookup by string_view without
// building a string.
struct ModSnapshots {
  std::mutex mutex;
  std::map<std::string, Remembered, std::less<>> by_key;
  bool broken = false;
};

// A local static is built at first use, and the language makes that safe when several threads come
// at once.
ModSnapshots& mod_snapshots() {
  static ModSnapshots map;
  return map;
}

// A copy of the value; an archive is shared, not copied.
Remembered share_or_copy(const Remembered& from) {
  if (!from.copy) return from;
  Remembered to;
  to.copy = copy_of(*from.copy);
  return to;
}

std::optional<ModSemanticSnapshot> snapshot_of(Remembered found) {
  if (found.copy) return std::move(found.copy);
  // The archive restored to this snapshot once; the same bytes restore to it again.
  auto restored = restore_mod_data(found.archive->decode(), found.parse_stats, found.script_issue_count, found.from_disk_cache,
                                   std::move(found.snapshot_key));
  // A failed restore looks like a missing entry, so the caller goes on to its next source.
  if (!restored) return std::nullopt;
  return std::move(*restored);
}

// Needs a key, which it dereferences unchecked; both callers return early without one.
void insert(const std::optional<std::string>& snapshot_key, Remembered value) {
  ModSnapshots& map = mod_snapshots();
  std::lock_guard lock(map.mutex);
  if (map.broken) return;
  // A failed insert marks the map as broken before the exception goes on to the caller.
  try {
    map.by_key.insert_or_assign(*snapshot_key, std::move(value));
  } catch (...) {
    map.broken = true;
    throw;
  }
}

// Lets a caller skip a large copy that would be thrown away. The answer can be outdated at once,
// so insert checks the flag again under its own lock.
bool is_broken() {
  ModSnapshots& map = mod_snapshots();
  std::lock_guard lock(map.mutex);
  return map.broken;
}

}  // namespace

std::optional<ModSemanticSnapshot> find_mod_snapshot(std::string_view snapshot_key) {
  Remembered found;
  {
    ModSnapshots& map = mod_snapshots();
    std::lock_guard lock(map.mutex);
    if (map.broken) return std::nullopt;
    const auto it = map.by_key.find(snapshot_key);
    if (it == map.by_key.end()) return std::nullopt;
    try {
      // Must stay under the lock, since another thread could replace the entry while it is being
      // copied.
      found = share_or_copy(it->second);
    } catch (...) {
      map.broken = true;
      throw;
    }
  }
  // The lock is released by now, so decoding an archive does not hold up other threads. The shared
  // pointer keeps the archive alive even if its entry is replaced.
  return snapshot_of(std::move(found));
}

void remember_mod_snapshot(const std::optional<std::string>& snapshot_key, const ModSemanticSnapshot& snapshot) {
  if (!snapshot_key || is_broken()) return;
  Remembered value;
  value.copy = copy_of(snapshot);  // outside the lock, which guards only the map
  insert(snapshot_key, std::move(value));
}

void remember_mod_snapshot(const std::optional<std::string>& snapshot_key, const ModSemanticSnapshot& snapshot,
                           std::shared_ptr<const store::SnapshotArchive> archive) {
  if (!snapshot_key || is_broken()) return;
  // The fields follow the order of Remembered's members, so a change there must be matched here.
  insert(snapshot_key, Remembered{std::nullopt, std::move(archive), snapshot.parse_stats, snapshot.script_issue_count,
                                  snapshot.from_disk_cache, snapshot.snapshot_key});
}

void reset_mod_snapshots_for_tests() {
  ModSnapshots& map = mod_snapshots();
  std::lock_guard lock(map.mutex);
  map.by_key.clear();
  // Without this, a map that once broke would stay unusable after the reset.
  map.broken = false;
}

}  // namespace kelm::input::mod_snapshot
