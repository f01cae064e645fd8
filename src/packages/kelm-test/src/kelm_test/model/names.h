#pragma once
// The validated names of the test model: the id of a run, fixture names, and the rules for mod
// and test names that node ids are built from.

#include <compare>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_test::model {

// One invocation of the test command; part of every session marker, so it is kept to bytes that
// need no escaping anywhere.
class RunId {
 public:
  // 1 to 64 bytes, each an ASCII letter, digit, "_" or "-".
  static std::expected<RunId, std::string> parse(std::string_view text);

  const std::string& display() const { return text_; }

  friend bool operator==(const RunId&, const RunId&) = default;

 private:
  explicit RunId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class FixtureName {
 public:
  // An identifier of at most 128 bytes.
  static std::expected<FixtureName, std::string> make(std::string_view text);

  const std::string& display() const { return text_; }

  friend bool operator==(const FixtureName&, const FixtureName&) = default;
  friend std::strong_ordering operator<=>(const FixtureName& a, const FixtureName& b) {
    return a.text_.compare(b.text_) <=> 0;
  }

 private:
  explicit FixtureName(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Every name in order; the first bad one ends the conversion with its message.
std::expected<std::vector<FixtureName>, std::string> make_fixture_names(const std::vector<std::string>& texts);

// Nonempty after trimming, without "::" or control characters.
std::expected<void, std::string> validate_mod_name(std::string_view name);

// Nonempty after trimming, at most 128 characters, without control characters, "::" or
// brackets, and not beginning with "#" (which would read as a case index).
std::expected<void, std::string> validate_test_name(std::string_view name);

}  // namespace kelm_test::model
