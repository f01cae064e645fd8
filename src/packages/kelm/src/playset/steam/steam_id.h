#pragma once
// A 64-bit Steam identifier held as its canonical decimal text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kelm::playset::steam {

class SteamId {
 public:
  // Accepts the canonical decimal form of an unsigned 64-bit integer only. Errors:
  // "invalid Steam 64-bit id {}: {}" when the text is no such integer, "Steam 64-bit id {} is
  // not canonical decimal" for a leading "+" or leading zeros.
  static std::expected<SteamId, std::string> from_str(std::string_view text);

  SteamId() = default;  // the id 0

  const std::string& as_str() const { return text_; }
  std::uint64_t as_u64() const { return value_; }

  friend bool operator==(const SteamId& a, const SteamId& b) { return a.value_ == b.value_; }
  friend auto operator<=>(const SteamId& a, const SteamId& b) { return a.value_ <=> b.value_; }

 private:
  SteamId(std::string text, std::uint64_t value) : text_(std::move(text)), value_(value) {}
  std::string text_ = "0";
  std::uint64_t value_ = 0;
};

}  // namespace kelm::playset::steam
