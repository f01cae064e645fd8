#pragma once
// Where parse cache entries live and how they are keyed.
//
// The key is the SHA-256 (lowercase hex) of: u64 LE length of the parser tag, the tag ("lua"
// for a .lua file in any ASCII case, else "clausewitz"), u64 LE length of the raw bytes, the raw
// bytes, u64 LE length of the recovery scorer's identity, the identity. Entries hold first passes,
// which no scorer touches, yet a change of scoring must not be able to serve anything stored
// under the older one. An entry lies at <cache root>/parse/v<version>/<key[0..2]>/<key[2..4]>/<key>.bin; the
// two fan-out levels keep directories small. The older root <cache root>/parse_cache is only
// ever cleaned up.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"

namespace kelm::game::eu4::script::parse_cache {

// The format version of the entries; a change of the stored record needs a new one.
inline constexpr std::string_view kParseCacheVersion = "0.0.21";

// Whether the file at `relative_path` (slash-separated) is read as Lua.
bool is_lua_path(std::string_view relative_path);
// "lua" or "clausewitz".
std::string_view parser_tag(std::string_view relative_path);

std::string parse_cache_key(std::string_view tag, std::span<const std::uint8_t> raw_bytes,
                            std::string_view scorer_identity = kRecoveryScorerIdentity);

// <cache root>/parse and <cache root>/parse_cache.
std::filesystem::path current_parse_root(const std::filesystem::path& cache_root);
std::filesystem::path legacy_parse_root(const std::filesystem::path& cache_root);

// The current generation directory under the process's cache root (not created).
std::filesystem::path parser_cache_root();
std::filesystem::path parser_cache_root(const std::filesystem::path& cache_root);

// The entry file of `key` under a generation directory.
std::filesystem::path entry_path(const std::filesystem::path& generation_dir, std::string_view key);

}  // namespace kelm::game::eu4::script::parse_cache
