#pragma once
// Maintenance of the parse cache layer, which the `cache` command runs: it covers the current
// root with every generation and the older root "parse_cache", whose files are never read any
// more. Every regular file under the roots counts (leftover temporary files included).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kelm/platform/cache_store/cache_error.h"

namespace kelm::game::eu4::script::parse_cache {

using WallTime = std::chrono::system_clock::time_point;

struct ParseCacheFile {
  std::filesystem::path path;
  WallTime modified;  // the UNIX epoch when the system cannot report it
  std::uint64_t size = 0;
  bool current = false;  // inside the current generation directory
};

struct ParseCacheListEntry {
  std::string key;  // the file name, or "<unknown>"
  std::filesystem::path path;
  WallTime modified;
  std::uint64_t size = 0;
};

struct ParseCacheGcReport {
  std::uint64_t entries_before = 0;
  std::uint64_t entries_after = 0;
  std::uint64_t removed = 0;
  std::uint64_t bytes_before = 0;
  std::uint64_t bytes_after = 0;
  friend bool operator==(const ParseCacheGcReport&, const ParseCacheGcReport&) = default;
};

// Each operation exists once for the process's cache root and once for an explicit root.

// Every file of both roots, oldest first; ties by key, then path. Never fails.
std::vector<ParseCacheListEntry> list_entries();
std::vector<ParseCacheListEntry> list_entries(const std::filesystem::path& cache_root);

// Removes files modified more than `days` days ago, then prunes emptied directories. Stops at
// the first removal error other than a file already gone.
std::expected<std::uint64_t, platform::cache_store::IoError> purge_older_than(std::uint32_t days);
std::expected<std::uint64_t, platform::cache_store::IoError> purge_older_than(const std::filesystem::path& cache_root,
                                                                            std::uint32_t days);

// Removes every file outside the current generation, then the oldest current files until the
// rest fits `cap` bytes. Failed removals are reported on standard error and skipped.
ParseCacheGcReport gc_with_cap(std::uint64_t cap);
ParseCacheGcReport gc_with_cap(const std::filesystem::path& cache_root, std::uint64_t cap);

// Removes both roots with everything in them.
std::expected<void, platform::cache_store::IoError> cache_clean();
std::expected<void, platform::cache_store::IoError> cache_clean(const std::filesystem::path& cache_root);

// Lower-level pieces, exposed for the `cache` command's statistics and for tests.
std::vector<ParseCacheFile> collect_files(const std::filesystem::path& cache_root);
void prune_parse_dirs(const std::filesystem::path& cache_root);

}  // namespace kelm::game::eu4::script::parse_cache
