/*
 * Looks up and stores the two kinds of cache entry as one file each. A read derives the path from
 * the key, decodes the file and then compares the key fields held in the record with those asked
 * for; only a full match is a hit. A write builds a record from the same key fields, encodes it
 * and replaces the file under that path. Callers first obtain the directory from one of the open
 * functions and pass it to each read and write. The hit and miss counters are the only state
 * shared in the process.
 */
#include "kelm/merge/address_patch/cache/caches.h"

#include <atomic>
#include <system_error>

#include "kelm/logging/log.h"
#include "kelm/merge/address_patch/cache/entry_names.h"
#include "kelm/merge/address_patch/cache/stored_records.h"
#include "kelm/platform/cache_store/atomic_write.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/cache_store/generation/generation.h"
#include "kelm/platform/cache_store/read_buffer.h"

namespace kelm::merge::address_patch::cache {

namespace cs = platform::cache_store;
using game::eu4::script::parser::AstStatement;
using patch::ClausewitzPatch;

namespace {

constexpr std::string_view kLogTarget = "kelm::merge::address_patch::cache";

std::atomic<std::uint64_t> g_mod_diff_hits{0};
std::atomic<std::uint64_t> g_mod_diff_misses{0};
std::atomic<std::uint64_t> g_dag_base_hits{0};
std::atomic<std::uint64_t> g_dag_base_misses{0};

// Relaxed order is enough because a counter is only a tally: no other data is published through
// it, and the increment itself is still atomic.
void count(std::atomic<std::uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

// The namespace directory is derived from the layer name and kCacheVersion, so raising the version
// moves both caches to fresh directories. The result of creating it affects only the log, not the
// returned path.
std::filesystem::path open_layer(std::string_view layer, std::string_view failure_message) {
  const std::filesystem::path layer_dir = cs::default_kelm_cache_dir() / layer;
  if (auto created = cs::generation::create_namespace_dir(layer_dir, kCacheVersion); !created) {
    logging::log_fields(logging::Level::Warn, kLogTarget,
                        {logging::field("cache_dir", layer_dir.string()), logging::field("cache_version", kCacheVersion),
                         logging::field("error", created.error().display())},
                        "{}", failure_message);
  }
  return cs::generation::namespace_dir(layer_dir, kCacheVersion);
}

// Decodes the entry at `path`, or nullopt when it is missing, unreadable or damaged.
template <typename Record, typename Decode>
std::optional<Record> read_record(const std::filesystem::path& path, Decode decode) {
  cs::ReadBuffer buffer;
  const auto bytes = buffer.read_file(path);
  if (!bytes) return std::nullopt;
  auto record = decode(*bytes);
  // The decode error is dropped here, so callers see a damaged file and an absent one alike.
  if (!record) return std::nullopt;
  return std::move(*record);
}

// Creates the directory on each write, which makes up for a failed attempt when the cache was
// opened. An existing directory is not an error for create_directories, so the usual case passes
// straight through. Both failure kinds reach the caller as an I/O CacheError.
std::expected<void, cs::CacheError> write_entry(const std::filesystem::path& directory,
                                                const std::filesystem::path& path, const cs::Bytes& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(cs::CacheError::io(cs::IoError::from_code(ec)));
  if (auto written = cs::write_atomically(path, bytes); !written)
    return std::unexpected(cs::CacheError::io(written.error()));
  return {};
}

}  // namespace

std::filesystem::path open_dag_base_cache() {
  return open_layer("dag-base", "failed to create current DAG-base cache generation");
}

std::filesystem::path open_diff_cache() {
  return open_layer("diffs", "failed to create current mod-diff cache generation");
}

std::optional<std::vector<AstStatement>> read_dag_base(const std::filesystem::path& directory,
                                                       std::string_view deps_hash, std::string_view file_path,
                                                       std::string_view kelm_version, std::string_view game_version) {
  auto record = read_record<StoredDagBase>(
      dag_base_entry_path(directory, deps_hash, file_path, kelm_version, game_version), decode_stored_dag_base);
  // The file name holds only a shortened digest and shortened readable parts, so the full key is
  // compared again with the record's own fields. Two keys that happened to share a name would
  // therefore give a miss, not the other key's statements. The test for an empty record must come
  // first, since the later operands dereference it.
  if (!record || record->cache_version != kCacheVersion || record->deps_hash != deps_hash ||
      record->file_path != file_path || record->kelm_version != kelm_version ||
      record->game_version != game_version) {
    count(g_dag_base_misses);
    return std::nullopt;
  }
  count(g_dag_base_hits);
  return std::move(record->statements);
}

std::optional<std::vector<ClausewitzPatch>> read_mod_diff(const std::filesystem::path& directory,
                                                          std::string_view target_path, std::string_view mod_hash,
                                                          std::string_view vanilla_hash, std::string_view kelm_version,
                                                          std::string_view game_version) {
  auto record = read_record<StoredModDiff>(
      mod_diff_entry_path(directory, target_path, mod_hash, vanilla_hash, kelm_version, game_version),
      decode_stored_mod_diff);
  // The same full comparison as for merge bases, here with the target path and both content
  // hashes. A field added to the key has to be added to the record, the path and this condition
  // together.
  if (!record || record->cache_version != kCacheVersion || record->target_path != target_path ||
      record->mod_hash != mod_hash || record->vanilla_hash != vanilla_hash || record->kelm_version != kelm_version ||
      record->game_version != game_version) {
    count(g_mod_diff_misses);
    return std::nullopt;
  }
  count(g_mod_diff_hits);
  return std::move(record->patches);
}

std::expected<void, cs::CacheError> write_dag_base(const std::filesystem::path& directory, std::string_view deps_hash,
                                                   std::string_view file_path, std::string_view kelm_version,
                                                   std::string_view game_version,
                                                   const std::vector<AstStatement>& statements) {
  // The record and the path must be built from the same key values: a later read finds the file by
  // the path and accepts it by the record.
  const StoredDagBase record{std::string(kCacheVersion), std::string(deps_hash), std::string(file_path),
                             std::string(kelm_version),  std::string(game_version), statements};
  return write_entry(directory, dag_base_entry_path(directory, deps_hash, file_path, kelm_version, game_version),
                     encode_stored_dag_base(record));
}

std::expected<void, cs::CacheError> write_mod_diff(const std::filesystem::path& directory,
                                                   std::string_view target_path, std::string_view mod_hash,
                                                   std::string_view vanilla_hash, std::string_view kelm_version,
                                                   std::string_view game_version,
                                                   const std::vector<ClausewitzPatch>& patches) {
  // The fields are filled by position, and six of them are strings, so two swapped arguments would
  // still compile. The entry would then fail the comparison in read_mod_diff on every lookup.
  const StoredModDiff record{std::string(kCacheVersion), std::string(target_path), std::string(mod_hash),
                             std::string(vanilla_hash),  std::string(kelm_version), std::string(game_version),
                             patches};
  return write_entry(directory,
                     mod_diff_entry_path(directory, target_path, mod_hash, vanilla_hash, kelm_version, game_version),
                     encode_stored_mod_diff(record));
}

// Each counter is cleared on its own, so a read running at the same time may be counted between
// two stores. Exact counts need a moment when no reads run.
void reset_cache_counters() {
  g_mod_diff_hits.store(0);
  g_mod_diff_misses.store(0);
  g_dag_base_hits.store(0);
  g_dag_base_misses.store(0);
}

CacheCounters read_cache_counters() {
  // Positional as well: the order must follow the members of CacheCounters. The four loads are
  // separate and do not form one snapshot.
  return {g_mod_diff_hits.load(), g_mod_diff_misses.load(), g_dag_base_hits.load(), g_dag_base_misses.load()};
}

}  // namespace kelm::merge::address_patch::cache
