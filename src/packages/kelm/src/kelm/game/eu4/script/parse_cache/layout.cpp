/*
 * Derives a content-based key for each parse result and maps that key to a file path. The parser
 * tag chosen from a path goes into the key together with the raw bytes and the scorer identity.
 * The resulting hex digest then names the file and its fan-out directories under the generation
 * directory. Nothing here touches the disk.
 */
#include "kelm/game/eu4/script/parse_cache/layout.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/parser/script_syntax.h"
#include "kelm/platform/cache_store/cache_root.h"
#include "kelm/platform/cache_store/generation/generation.h"
#include "kelm/platform/hash/sha256.h"

namespace kelm::game::eu4::script::parse_cache {
namespace fs = std::filesystem;
namespace cs = platform::cache_store;

bool is_lua_path(std::string_view relative_path) {
  return parser::script_syntax_for_path_text(relative_path) == parser::ScriptSyntax::Lua;
}

std::string_view parser_tag(std::string_view relative_path) { return is_lua_path(relative_path) ? "lua" : "clausewitz"; }

std::string parse_cache_key(std::string_view tag, std::span<const std::uint8_t> raw_bytes,
                            std::string_view scorer_identity) {
  // Shifting out the low byte first gives the same key on any host byte order: length 3 becomes 3
  // followed by seven zero bytes.
  auto le64 = [](std::uint64_t v) {
    std::array<std::uint8_t, 8> b{};
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  platform::hash::Sha256Hasher hasher;
  // Each field is preceded by its length so that bytes cannot move between neighbours unnoticed:
  // "ab" then "c" hashes differently from "a" then "bc".
  hasher.update(std::span<const std::uint8_t>(le64(tag.size())));
  hasher.update(tag);
  hasher.update(std::span<const std::uint8_t>(le64(raw_bytes.size())));
  hasher.update(raw_bytes);
  hasher.update(std::span<const std::uint8_t>(le64(scorer_identity.size())));
  hasher.update(scorer_identity);
  return hasher.finalize_hex();
}

fs::path current_parse_root(const fs::path& cache_root) { return cache_root / "parse"; }
fs::path legacy_parse_root(const fs::path& cache_root) { return cache_root / "parse_cache"; }

fs::path parser_cache_root(const fs::path& cache_root) {
  return cs::generation::namespace_dir(current_parse_root(cache_root), kParseCacheVersion);
}

fs::path parser_cache_root() { return parser_cache_root(cs::default_kelm_cache_dir()); }

fs::path entry_path(const fs::path& generation_dir, std::string_view key) {
  // Shorter keys cannot fill both two-character levels, so "abc" maps to abc.bin directly, while
  // "abcdef" maps to ab/cd/abcdef.bin.
  if (key.size() < 4) return generation_dir / fmt::format("{}.bin", key);
  return generation_dir / key.substr(0, 2) / key.substr(2, 2) / fmt::format("{}.bin", key);
}

}  // namespace kelm::game::eu4::script::parse_cache
