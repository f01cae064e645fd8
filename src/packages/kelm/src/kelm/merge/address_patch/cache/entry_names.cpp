/*
 * Turns cache keys into file names that are valid on disk and differ from key to key. Each name
 * joins shortened, cleaned key parts with the cache version and ends in a digest over all key
 * fields. Cleaning and cutting count UTF-8 characters rather than bytes, and rest on the same test
 * for continuation bytes.
 */
#include "kelm/merge/address_patch/cache/entry_names.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::address_patch::cache {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9), A9 & C0 is 80, so only C3
// counts as the start of a character.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool keeps_in_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// The first `chars` characters of a UTF-8 text, never splitting a character.
std::string_view first_chars(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    // Stops at the start of the character after the last wanted one. For "aéb" and 2 characters,
    // that is "b" at byte 3, so the result is the 3 bytes of "aé".
    if (seen == chars) return text.substr(0, i);
    ++seen;
  }
  return text;
}

// First 16 hex digits of the digest of the fields, each as its u64 little-endian length and bytes.
std::string key_digest(std::initializer_list<std::string_view> fields) {
  platform::hash::Blake3Hasher hasher;
  // The length before each field fixes where it ends; without it, "ab" + "c" and "a" + "bc" would
  // hash alike.
  for (std::string_view field : fields) {
    std::array<std::uint8_t, 8> length{};
    std::uint64_t n = field.size();
    for (auto& byte : length) {
      // Lowest byte first by shifting, so the result is the same on any host: 300 gives 2C 01 and
      // six zeros.
      byte = static_cast<std::uint8_t>(n & 0xFF);
      n >>= 8;
    }
    hasher.update(std::span<const std::uint8_t>(length));
    hasher.update(field);
  }
  return hasher.finalize_hex().substr(0, 16);
}

std::string game_version_component(std::string_view game_version) {
  return cache_file_prefix(game_version, kMaxGameVersionComponent);
}

}  // namespace

std::string cache_file_component(std::string_view text) {
  if (text.empty()) return "unknown";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The lead byte has already given the "_" for this character, so its remaining bytes add
    // nothing.
    if (is_continuation_byte(c)) continue;
    out += keeps_in_name(c) ? c : '_';
  }
  return out;
}

std::string cache_file_prefix(std::string_view text, std::size_t chars) {
  return cache_file_component(first_chars(text, chars));
}

std::filesystem::path dag_base_entry_path(const std::filesystem::path& directory, std::string_view deps_hash,
                                          std::string_view file_path, std::string_view kelm_version,
                                          std::string_view game_version) {
  // The file path enters the name only through the digest, so entries for different files with the
  // same dependencies differ just in the last part.
  return directory / fmt::format("{}__cv{}__v{}__g{}__{}.bin", cache_file_prefix(deps_hash), kCacheVersion,
                                 cache_file_component(kelm_version), game_version_component(game_version),
                                 key_digest({deps_hash, file_path, kelm_version, game_version}));
}

std::filesystem::path mod_diff_entry_path(const std::filesystem::path& directory, std::string_view target_path,
                                          std::string_view mod_hash, std::string_view vanilla_hash,
                                          std::string_view kelm_version, std::string_view game_version) {
  return directory / fmt::format("{}__{}__cv{}__v{}__g{}__{}.bin", cache_file_prefix(mod_hash),
                                 cache_file_prefix(vanilla_hash), kCacheVersion, cache_file_component(kelm_version),
                                 game_version_component(game_version),
                                 key_digest({target_path, mod_hash, vanilla_hash, kelm_version, game_version}));
}

}  // namespace kelm::merge::address_patch::cache
