#pragma once
// Feeding identity digests field by field: fixed-width little-endian integers, and texts as
// their byte length (unsigned 64-bit) followed by their bytes, so no separator is needed.

#include <cstdint>
#include <string_view>

#include "kelm/platform/hash/blake3.h"

namespace kelm::platform::hash {

inline void feed_u32(Blake3Hasher& hasher, std::uint32_t value) {
  std::uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(bytes));
}

inline void feed_u64(Blake3Hasher& hasher, std::uint64_t value) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  hasher.update(std::span<const std::uint8_t>(bytes));
}

inline void feed_text(Blake3Hasher& hasher, std::string_view text) {
  feed_u64(hasher, text.size());
  hasher.update(text);
}

}  // namespace kelm::platform::hash
