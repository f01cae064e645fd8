#pragma once
// Per-mod snapshot files: one gzip-compressed archive per (snapshot key, semantic version,
// game) in the cache's "mods" directory, written under a temporary name and renamed into place,
// so that concurrent readers see an old or a new complete file and never a partial one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "kelm/input/mod_snapshot/store/cached_mod_data.h"
#include "kelm/input/mod_snapshot/store/snapshot_archive.h"

namespace kelm::input::mod_snapshot::store {

struct ModSnapshotHeader {
  std::uint64_t file_length = 0;          // the whole file, as the file system reports it
  std::uint64_t uncompressed_length = 0;  // declared archive length
};

struct StoreOutcome {
  struct Stored {
    std::uint64_t compressed_bytes = 0;  // the finished file, header included
    std::uint64_t uncompressed_bytes = 0;
  };
  std::variant<Stored, std::string> result;  // the stored sizes, or why the store failed

  bool stored() const { return result.index() == 0; }
  const Stored& sizes() const { return std::get<0>(result); }
  const std::string& error() const { return std::get<1>(result); }
};

// Letters, digits, '-', '.' and '_' stay; every other character (not byte) becomes '_'; an
// empty text gives "unknown".
std::string sanitize_file_component(std::string_view text);

class ModSnapshotStore {
 public:
  explicit ModSnapshotStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // The "mods" directory under the cache root, created if possible (errors are ignored here
  // and show up when a store is attempted).
  static ModSnapshotStore open_default();

  const std::filesystem::path& directory() const { return directory_; }

  std::filesystem::path snapshot_path(std::string_view snapshot_key, std::string_view semantic_version,
                                      std::string_view game) const;

  // Writes the snapshot; the data comes back unchanged with the outcome.
  std::pair<CachedModData, StoreOutcome> store(std::string_view snapshot_key, std::string_view semantic_version,
                                               std::string_view game, CachedModData data) const;

  std::optional<ModSnapshotHeader> read_header(std::string_view snapshot_key, std::string_view semantic_version,
                                               std::string_view game) const;

  // The stored data, or none for a missing, damaged or foreign file. A hit refreshes the file's
  // times.
  std::optional<CachedModData> load(std::string_view snapshot_key, std::string_view semantic_version,
                                    std::string_view game) const;

  // The same load, with the validated archive the data came from.
  std::optional<LoadedModSnapshot> load_with_archive(std::string_view snapshot_key, std::string_view semantic_version,
                                                     std::string_view game) const;

  // Sets the snapshot file's times to now, so cache eviction keeps it; errors are ignored.
  void touch(std::string_view snapshot_key, std::string_view semantic_version, std::string_view game) const;

 private:
  std::filesystem::path directory_;
};

// The load with its reason for a miss, for tests and diagnostics.
std::expected<LoadedModSnapshot, std::string> load_snapshot_archive(const std::filesystem::path& path, std::string_view snapshot_key,
                                                                    std::string_view semantic_version, std::string_view game);
std::expected<CachedModData, std::string> load_snapshot_file(const std::filesystem::path& path, std::string_view snapshot_key,
                                                             std::string_view semantic_version, std::string_view game);

}  // namespace kelm::input::mod_snapshot::store
