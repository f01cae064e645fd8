/*
 * Decodes a snapshot at most once per cached digest and shares the result between threads. A
 * caller finds or adds the digest's entry under the mutex, releases it, and decodes or waits on
 * the entry's once flag. Both public loaders use the same map, so a digest decoded by one answers
 * the other.
 */
#include "kelm/game/eu4/base/snapshot/decode_cache.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "kelm/game/eu4/base/snapshot/decoded_file.h"
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

struct Entry {
  std::uint64_t stamp = 0;
  std::once_flag once;
  // Empty until the once flag has completed; read only after that.
  std::optional<std::expected<SharedSnapshot, std::string>> result;
};

struct Cache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries;
  std::uint64_t counter = 0;
  // Atomic because it is raised outside the mutex.
  std::atomic<std::uint64_t> decodes{0};

  // Keeps only the most recently used entry; removed entries live on with their holders.
  void evict() {
    if (entries.size() < 2) return;
    auto newest = std::max_element(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.second->stamp < b.second->stamp; });
    // A copy, so that the entry outlives the clear that follows.
    auto keep = *newest;
    entries.clear();
    entries.insert(std::move(keep));
  }
};

Cache& cache() {
  static Cache instance;
  return instance;
}

template <typename Decode>
std::expected<SharedSnapshot, std::string> cached_decode(std::string_view digest, const Decode& decode) {
  Cache& c = cache();
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(c.mutex);
    ++c.counter;
    auto it = c.entries.find(digest);
    if (it == c.entries.end()) it = c.entries.emplace(std::string(digest), std::make_shared<Entry>()).first;
    entry = it->second;
    entry->stamp = c.counter;
    // The entry just stamped holds the highest counter, so it is the one that stays.
    c.evict();
  }
  std::call_once(entry->once, [&] {
    c.decodes.fetch_add(1, std::memory_order_relaxed);
    auto decoded = decode();
    if (decoded) entry->result = SharedSnapshot(std::make_shared<const BaseAnalysisSnapshot>(std::move(*decoded)));
    else entry->result = std::unexpected(std::move(decoded.error()));
  });
  // Needs no mutex: call_once makes the finished result visible to every thread that returns from
  // it.
  auto result = *entry->result;
  {
    std::lock_guard lock(c.mutex);
    ++c.counter;
    // Looked up again because another digest may have evicted this entry during the decode; it is
    // then not put back.
    if (auto it = c.entries.find(digest); it != c.entries.end()) it->second->stamp = c.counter;
    c.evict();
  }
  return result;
}

}  // namespace

std::expected<SharedSnapshot, std::string> decode_cached_snapshot(std::string_view digest,
                                                                  std::span<const std::uint8_t> bytes) {
  // A cached digest leaves the bytes unread, so the digest must belong to them.
  return cached_decode(digest, [&] { return decode_snapshot_bundle(bytes); });
}

std::expected<SharedSnapshot, std::string> load_cached_installed_snapshot(std::string_view digest,
                                                                          const BundleReader& read_bundle) {
  return cached_decode(digest, [&] { return decode_with_decoded_file(read_bundle, digest); });
}

std::uint64_t decode_cache_decode_count() { return cache().decodes.load(std::memory_order_relaxed); }

void clear_decode_cache() {
  // A decode under way still finishes for its callers, who hold the entry themselves; the decode
  // count is not reset.
  std::lock_guard lock(cache().mutex);
  cache().entries.clear();
}

}  // namespace kelm::game::eu4::base::snapshot
