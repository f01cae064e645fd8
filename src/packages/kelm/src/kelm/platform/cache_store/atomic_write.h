#pragma once
// Atomic replacement of a cache file: the bytes go to a unique temporary file beside the target
// ("<stem>.<ext>.<pid>.<counter>.tmp"), which is then renamed over it. Readers see the old file
// or the complete new one; concurrent writers of one target both succeed, the last rename wins.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "kelm/platform/cache_store/cache_error.h"

namespace kelm::platform::cache_store {

// Attempts at a fresh temporary name before giving up on a name clash.
inline constexpr unsigned kMaxTempNameAttempts = 1000;

// The temporary path for `target` in attempt `counter`: entry.bin -> entry.bin.<pid>.<counter>.tmp,
// entry -> entry..<pid>.<counter>.tmp.
std::filesystem::path cache_temp_path(const std::filesystem::path& target, std::uint64_t counter);

// Replaces `target` by a file holding exactly `bytes`; the target's directory must exist. No
// temporary file is left behind on failure. Not flushed to stable storage: a cache can be rebuilt.
std::expected<void, IoError> write_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace kelm::platform::cache_store
