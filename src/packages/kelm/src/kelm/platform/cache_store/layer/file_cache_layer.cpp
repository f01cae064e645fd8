/*
 * Maintains the files of one cache layer on disk. Purging and eviction take the same path: check
 * that the directory may be removed from, take a new listing, choose files by age or by size,
 * unlink them, then prune directories left empty. Clearing makes the same check but drops the
 * whole tree without a listing. The object holds only names and paths, so each call works from
 * what is on disk at that time.
 */
#include "kelm/platform/cache_store/layer/file_cache_layer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "kelm/platform/cache_store/file_walk.h"
#include "kelm/platform/cache_store/prune.h"
#include "kelm/util/saturating.h"

namespace kelm::platform::cache_store::layer {
namespace fs = std::filesystem;
namespace {

bool is_existing_dir(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes one file; a file already gone counts as removed.
std::expected<void, CacheError> remove_file(const fs::path& p) {
  if (::unlink(p.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(CacheError::io(IoError::from_errno(errno)));
}

}  // namespace

FileCacheLayer::FileCacheLayer(const fs::path& root, const CacheLayerInfo& info)
    : root_(root), name_(info.name), dir_(root / info.name), extension_(info.extension) {}

// The constructor takes any CacheLayerInfo, so every removing method calls this before it touches
// the disk. The name must be in the layer table and the directory must be exactly the one that the
// table gives under the root.
std::expected<void, CacheError> FileCacheLayer::check_removable() const {
  if (auto safe = require_safe_cache_root(root_); !safe) return safe;
  // Only the directories of the layer table are ever removed.
  const CacheLayerInfo* known = find_cache_layer(std::string_view(name_));
  if (known == nullptr || dir_ != root_ / known->name)
    return std::unexpected(CacheError::message(fmt::format("refusing to remove `{}`: not a cache layer directory", dir_.string())));
  return {};
}

std::expected<std::vector<CacheEntry>, CacheError> FileCacheLayer::list_entries() const {
  std::vector<CacheEntry> entries;
  // A layer that was never written, or whose directory was pruned away, lists as empty and is not
  // an error.
  if (!is_existing_dir(dir_)) return entries;
  std::vector<fs::path> files;
  walk_regular_files(dir_, [&](const fs::path& p) {
    const std::string name = p.filename().native();
    const auto ext = file_extension(name);
    if (ext && *ext == extension_) files.push_back(p);
  });
  entries.reserve(files.size());
  for (auto& p : files) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(CacheError::io(IoError::from_errno(errno)));
    // Braced initialisers run left to right, so entry_key reads the path before it is moved from;
    // swapping these two would break the key.
    entries.push_back(CacheEntry{name_, entry_key(p), std::move(p), modification_time(st), static_cast<std::uint64_t>(st.st_size)});
  }
  // The path is the last tie-breaker because files in different subdirectories can share a key;
  // the result does not depend on the order of the walk.
  std::stable_sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
    if (a.modified != b.modified) return a.modified < b.modified;
    if (a.key != b.key) return a.key < b.key;
    return a.path.compare(b.path) < 0;
  });
  return entries;
}

std::expected<std::size_t, CacheError> FileCacheLayer::purge_older_than(std::uint32_t days) const {
  if (auto ok = check_removable(); !ok) return std::unexpected(ok.error());
  auto entries = list_entries();
  if (!entries) return std::unexpected(entries.error());
  const WallTime cutoff = cutoff_days_ago(days);
  std::size_t removed = 0;
  for (const auto& e : *entries) {
    // A file modified exactly at the cutoff is kept.
    if (e.modified >= cutoff) continue;
    if (auto r = remove_file(e.path); !r) return std::unexpected(r.error());
    ++removed;
  }
  prune_empty_dirs(dir_);
  return removed;
}

// Goes from newest to oldest and keeps each file that still fits. With a cap of 100 and sizes 60,
// 50, 30 from the newest, 60 is kept, 50 would make 110 and goes, and 30 makes 90 and stays.
std::expected<EvictionSummary, CacheError> FileCacheLayer::evict_to_byte_cap(std::uint64_t cap) const {
  if (auto ok = check_removable(); !ok) return std::unexpected(ok.error());
  auto listed = list_entries();
  if (!listed) return std::unexpected(listed.error());
  std::vector<CacheEntry>& entries = *listed;
  std::stable_sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    if (a.key != b.key) return a.key < b.key;
    return a.path.compare(b.path) < 0;
  });

  // These pointers refer into `entries`, which must not be sorted or resized from here on.
  std::vector<const CacheEntry*> evict;
  // A zero cap is handled apart because empty files would otherwise pass the size test (0 <= 0)
  // and stay.
  if (cap == 0) {
    for (const auto& e : entries) evict.push_back(&e);
  } else {
    std::uint64_t kept = 0;
    for (const auto& e : entries) {
      const std::uint64_t total = util::saturating_add(kept, e.size);
      if (total <= cap) {
        kept = total;
      } else {
        evict.push_back(&e);  // a later, smaller file may still fit
      }
    }
  }

  EvictionSummary summary;
  std::vector<fs::path> parents;
  for (const CacheEntry* e : evict) {
    if (auto r = remove_file(e->path); !r) return std::unexpected(r.error());
    parents.push_back(e->path.parent_path());
    ++summary.removed;
    summary.bytes = util::saturating_add(summary.bytes, e->size);
  }
  // Pruning waits until all files are gone. A parent may be listed several times; once it has been
  // removed, further calls find no directory and return.
  for (const auto& parent : parents) prune_empty_dirs(parent);
  return summary;
}

std::expected<void, CacheError> FileCacheLayer::clear() const {
  if (auto ok = check_removable(); !ok) return ok;
  struct stat st {};
  // lstat looks at the entry itself, so a link in the directory's place still reaches remove_all,
  // which deletes the link and not its target.
  if (::lstat(dir_.c_str(), &st) != 0) return {};
  std::error_code ec;
  fs::remove_all(dir_, ec);
  if (ec) return std::unexpected(CacheError::io(IoError::from_code(ec)));
  return {};
}

}  // namespace kelm::platform::cache_store::layer
