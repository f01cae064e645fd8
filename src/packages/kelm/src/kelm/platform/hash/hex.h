#pragma once
// Lowercase hexadecimal rendering of digests and other byte strings.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::platform::hash {

// Two lowercase hex digits per byte, in order.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::span<const std::byte> bytes);

// Parses hex digits of either case; absent on an odd length or a non-hex character.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// True when `text` is exactly `digits` lowercase hex digits (e.g. 64 for a stored digest).
bool is_lower_hex(std::string_view text, std::size_t digits);

}  // namespace kelm::platform::hash
