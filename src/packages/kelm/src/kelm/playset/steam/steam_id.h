#pragma once
// A 64-bit Steam identifier (Workshop item, Workshop manifest, UGC handle) held as its
// canonical decimal text. Ids compare and order by that text, so maps keyed by them are in
// text order ("10" before "9").

#include <compare>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kelm::playset::steam {

class SteamId {
 public:
  // Accepts only the canonical rendering: digits, no sign, no leading zeros, at most
  // 18446744073709551615. Errors: "invalid Steam 64-bit id {text}: {reason}" and
  // "Steam 64-bit id {text} is not canonical decimal".
  static std::expected<SteamId, std::string> from_str(std::string_view text);

  std::uint64_t as_u64() const;
  const std::string& as_str() const { return text_; }
  // The text unchanged.
  const std::string& display() const { return text_; }
  // SteamId("…")
  std::string debug() const;

  friend bool operator==(const SteamId&, const SteamId&) = default;
  friend std::strong_ordering operator<=>(const SteamId& a, const SteamId& b) { return a.text_.compare(b.text_) <=> 0; }

 private:
  explicit SteamId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

std::ostream& operator<<(std::ostream& os, const SteamId& id);

}  // namespace kelm::playset::steam
