#pragma once
// The little of the PE format that tells whether a DLL can load into the 64-bit game: the
// DOS header's "MZ", its pointer to the PE signature, and the machine field after it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelm::plugin::store {

// Nothing when `bytes` are a PE image for AMD64; otherwise the reason, "not a PE image" or
// "machine type 0x014c is not AMD64" (the machine field found).
std::optional<std::string> amd64_image_problem(std::span<const std::uint8_t> bytes);

}  // namespace kelm::plugin::store
