#pragma once
// Fixed values of the snapshot file format.

#include <array>
#include <cstdint>
#include <string_view>

namespace kelm::input::mod_snapshot::store {

inline constexpr std::string_view kCacheFormatVersion = "0.0.21";
inline constexpr std::array<std::uint8_t, 8> kMagic = {'K', 'E', 'L', 'M', 'M', 'O', 'D', 0};
inline constexpr std::size_t kHeaderBytes = 16;
// The largest archive a snapshot may hold, checked by writers and readers alike.
inline constexpr std::uint64_t kDecodeLimit = std::uint64_t{1} << 32;

}  // namespace kelm::input::mod_snapshot::store
