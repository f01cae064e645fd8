#pragma once
// The three scalar kinds of the game that annotation values name: calendar dates, country tags
// and event ids. Each parses from text into a value or a one-line message.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_annotation::value {

// A date of the game calendar: 365-day years, no leap days. A constructed date always has a
// year in 1..=9999 and a month and day that exist.
struct GameDate {
  std::int16_t year = 1;
  std::uint8_t month = 1;
  std::uint8_t day = 1;

  // "YYYY.M.D" with leading zeros allowed in every part.
  static std::expected<GameDate, std::string> parse(std::string_view text);

  // The date `days` later; fails past 9999.12.31.
  std::expected<GameDate, std::string> add_days(std::uint32_t days) const;

  // Year, month and day joined by dots, without leading zeros ("1444.11.11", "1500.1.1").
  std::string display() const;
  explicit operator std::string() const { return display(); }

  // Field order gives calendar order.
  friend auto operator<=>(const GameDate&, const GameDate&) = default;
};

// A country tag, held exactly as written.
class Tag {
 public:
  // Three bytes: an uppercase ASCII letter, then two uppercase letters or digits.
  static std::expected<Tag, std::string> parse(std::string_view text);

  const std::string& display() const { return text_; }

  friend bool operator==(const Tag&, const Tag&) = default;
  friend std::strong_ordering operator<=>(const Tag& a, const Tag& b) { return a.text_.compare(b.text_) <=> 0; }

 private:
  explicit Tag(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// An event id, "4012" or "namespace.12", held exactly as written (leading zeros and all).
class EventId {
 public:
  static std::expected<EventId, std::string> parse(std::string_view text);

  const std::string& display() const { return text_; }

  friend bool operator==(const EventId&, const EventId&) = default;
  friend std::strong_ordering operator<=>(const EventId& a, const EventId& b) {
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  explicit EventId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// One or more ASCII digits whose value fits 32 unsigned bits; none otherwise (no sign).
std::optional<std::uint32_t> unsigned_decimal(std::string_view digits);

// A name of script: an ASCII letter or "_", then ASCII letters, digits or "_".
bool identifier(std::string_view text);

}  // namespace kelm_annotation::value
