#pragma once
// File names of diff and merge-base cache entries, derived from the key alone so that a lookup
// is one file read. The readable parts help a person browsing the cache; the key digest, taken
// over every key field, is what tells entries apart.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelm::merge::address_patch::cache {

// The generation every entry of both caches lives in.
inline constexpr std::string_view kCacheVersion = "0.0.21";
// The readable key material is cut to this many characters: whole, it would push names past
// the 255-byte limit of file systems, and every write would fail.
inline constexpr std::size_t kMaxGameVersionComponent = 64;

// ASCII letters, digits, "-", "." and "_" stay; any other character (not byte) becomes one "_";
// an empty text gives "unknown".
std::string cache_file_component(std::string_view text);
// The component of the first `chars` characters of `text`.
std::string cache_file_prefix(std::string_view text, std::size_t chars = 12);

std::filesystem::path dag_base_entry_path(const std::filesystem::path& directory, std::string_view deps_hash,
                                          std::string_view file_path, std::string_view kelm_version,
                                          std::string_view game_version);
std::filesystem::path mod_diff_entry_path(const std::filesystem::path& directory, std::string_view target_path,
                                          std::string_view mod_hash, std::string_view vanilla_hash,
                                          std::string_view kelm_version, std::string_view game_version);

}  // namespace kelm::merge::address_patch::cache
