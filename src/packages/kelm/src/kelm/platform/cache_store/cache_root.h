#pragma once
// The cache root, the default byte cap, the layer table, and the guard that keeps destructive
// maintenance away from a root that could point anywhere.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kelm/platform/cache_store/cache_error.h"

namespace kelm::platform::cache_store {

inline constexpr std::uint64_t kDefaultCacheCapBytes = 1'073'741'824;  // 1 GiB

// The cache root: `KELM_CACHE_ROOT` unchanged when set (even empty or relative), else the
// per-user cache directory joined with "kelm" (created and probed for writability), else a
// fixed fallback. Computed afresh on each call; never fails.
std::filesystem::path default_kelm_cache_dir();

// The default byte cap: `KELM_CACHE_MAX_BYTES` as a plain unsigned decimal (optional "+",
// surrounding white space allowed), else 1 GiB.
std::uint64_t cache_cap_bytes();

// The value rules of `cache_cap_bytes`, for a text already read: nullopt when it is not a cap.
std::optional<std::uint64_t> parse_cache_cap(std::string_view text);

// Destructive maintenance runs only under an absolute, non-empty cache root: an empty or
// relative `KELM_CACHE_ROOT` would resolve against whatever the working directory is.
std::expected<void, CacheError> require_safe_cache_root(const std::filesystem::path& root);

struct CacheLayerInfo {
  std::string_view name;
  std::string_view extension;  // without the dot
  std::uint8_t id;
};

// The layers in the order every all-layer operation visits and prints them.
// "base-data" holds the decoded, mappable form of installed base snapshots; it has no `--layer`
// value of its own and is visited by the all-layer operations.
inline constexpr std::array<CacheLayerInfo, 6> kCacheLayers{{
    {"mods", "msnap", 1},
    {"diffs", "bin", 2},
    {"dag-base", "bin", 3},
    {"cwt-rules", "bin", 4},
    {"parse", "bin", 0},
    {"base-data", "bin", 200},
}};

const CacheLayerInfo* find_cache_layer(std::uint8_t id);
const CacheLayerInfo* find_cache_layer(std::string_view name);

}  // namespace kelm::platform::cache_store
