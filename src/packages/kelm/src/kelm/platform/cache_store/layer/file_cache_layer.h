#pragma once
// One cache layer directory (per-mod snapshots, diffs, merge bases, rule packs) and its
// maintenance: listing, purging by age, evicting to a byte cap (newest kept) and clearing.
// Nothing is held in memory; concurrent writers and cleaners are tolerated because a file that
// is already gone counts as removed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/platform/cache_store/cache_error.h"
#include "kelm/platform/cache_store/cache_root.h"

namespace kelm::platform::cache_store::layer {

using WallTime = std::chrono::system_clock::time_point;

struct CacheEntry {
  std::string layer;
  std::string key;  // the file name, or "<unknown>" when it is not valid UTF-8
  std::filesystem::path path;
  WallTime modified;  // the UNIX epoch when the system cannot report it
  std::uint64_t size = 0;
};

struct EvictionSummary {
  std::size_t removed = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const EvictionSummary&, const EvictionSummary&) = default;
};

class FileCacheLayer {
 public:
  // The layer `info` of the table under `root`.
  FileCacheLayer(const std::filesystem::path& root, const CacheLayerInfo& info);

  const std::string& name() const { return name_; }
  const std::filesystem::path& dir() const { return dir_; }
  const std::string& extension() const { return extension_; }

  // The layer's files (regular files with exactly the layer's extension, any depth, links not
  // followed), oldest first; ties by key, then path.
  std::expected<std::vector<CacheEntry>, CacheError> list_entries() const;
  // Removes the files modified more than `days` days ago; prunes emptied directories.
  std::expected<std::size_t, CacheError> purge_older_than(std::uint32_t days) const;
  // Removes files, oldest first, until the kept files total at most `cap` bytes.
  std::expected<EvictionSummary, CacheError> evict_to_byte_cap(std::uint64_t cap) const;
  // Removes the whole layer directory.
  std::expected<void, CacheError> clear() const;

 private:
  std::expected<void, CacheError> check_removable() const;

  std::filesystem::path root_;
  std::string name_;
  std::filesystem::path dir_;
  std::string extension_;
};

}  // namespace kelm::platform::cache_store::layer
