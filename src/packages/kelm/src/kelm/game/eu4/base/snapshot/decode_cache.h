#pragma once
// The process-wide cache of decoded snapshots, keyed by the SHA-256 of their bytes. Decoding is
// the expensive step of loading base data, so one digest is decoded once while it stays cached
// (a failure is remembered like a success); only the most recently used entry is kept.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/decoded_file.h"

namespace kelm::game::eu4::base::snapshot {

using SharedSnapshot = std::shared_ptr<const BaseAnalysisSnapshot>;

// Threads asking for the same digest at once decode it once; the others wait for that result.
// The cache lock is never held while decoding.
std::expected<SharedSnapshot, std::string> decode_cached_snapshot(std::string_view digest,
                                                                  std::span<const std::uint8_t> bytes);

// The same for an installed snapshot: decoded through its decoded file in the cache root, which
// the first load writes and later loads map; the bundle is read only when that file is unusable.
std::expected<SharedSnapshot, std::string> load_cached_installed_snapshot(std::string_view digest,
                                                                          const BundleReader& read_bundle);

// How many decodes the cache has run in this process (for tests and benchmarks).
std::uint64_t decode_cache_decode_count();

// Drops every entry (for tests and benchmarks that need a cold cache).
void clear_decode_cache();

}  // namespace kelm::game::eu4::base::snapshot
