#include "kelm/plugin/store/pe_image.h"

#include <fmt/format.h>

namespace kelm::plugin::store {
namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::uint16_t kMz = 0x5A4D;
constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kMachineAmd64 = 0x8664;

// Little-endian reads; the caller has checked the bounds.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}

}  // namespace

std::optional<std::string> amd64_image_problem(std::span<const std::uint8_t> bytes) {
  const std::string not_pe = "not a PE image";
  if (bytes.size() < kDosHeaderSize || le16(bytes, 0) != kMz) return not_pe;
  // 64-bit arithmetic: an offset near 4 GiB must not wrap past the size checks.
  const std::uint64_t header = le32(bytes, kPeOffsetField);
  if (bytes.size() < header + 6 || le32(bytes, header) != kPeSignature) return not_pe;
  const std::uint16_t machine = le16(bytes, header + 4);
  if (machine != kMachineAmd64) return fmt::format("machine type {:#06x} is not AMD64", machine);
  return std::nullopt;
}

}  // namespace kelm::plugin::store
