#pragma once
// Compiled regular expressions (RE2: linear time, no look-around or backreferences, UTF-8).
// A `Regex` is immutable and may be shared by any number of threads; copies share the
// compiled program.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace re2 {
class RE2;
}

namespace kelm::platform::regex {

struct RegexOptions {
  bool case_insensitive = false;
  bool dot_matches_newline = false;
};

struct RegexError {
  std::string pattern;
  std::string message;  // RE2's own text, e.g. "missing ): (a"
  std::string display() const { return message; }
};

class Regex {
 public:
  static std::expected<Regex, RegexError> compile(std::string_view pattern, RegexOptions options = {});

  // A match anywhere in `text`.
  bool search(std::string_view text) const;
  // The whole of `text` matches.
  bool full_match(std::string_view text) const;
  // Byte offsets [begin, end) of the leftmost match.
  std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }
  const re2::RE2& re2() const { return *re_; }

 private:
  Regex() = default;
  std::string pattern_;
  std::shared_ptr<const re2::RE2> re_;
};

// `text` with every regular-expression metacharacter escaped, to match it literally.
std::string quote_meta(std::string_view text);

}  // namespace kelm::platform::regex
