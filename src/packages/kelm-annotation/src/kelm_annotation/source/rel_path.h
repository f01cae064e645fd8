#pragma once
// A path relative to a mod's root, the same on every platform: "/" is its only separator, and it
// cannot climb out of the mod, name a drive or hide a control character.

#include <compare>
#include <expected>
#include <string>
#include <string_view>

namespace kelm_annotation::source {

class RelPath {
 public:
  // Turns every "\" into "/" and validates the result; the one message shows the input as given.
  static std::expected<RelPath, std::string> make(std::string_view text);

  const std::string& str() const { return text_; }
  std::string_view as_str() const { return text_; }
  const std::string& display() const { return text_; }

  // True when the path lies strictly inside `directory`: it begins with that text followed by
  // "/". A directory ending in "/" and the empty directory never match.
  bool is_below(std::string_view directory) const;

  friend bool operator==(const RelPath&, const RelPath&) = default;
  friend std::strong_ordering operator<=>(const RelPath& a, const RelPath& b) { return a.text_.compare(b.text_) <=> 0; }

 private:
  explicit RelPath(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace kelm_annotation::source
