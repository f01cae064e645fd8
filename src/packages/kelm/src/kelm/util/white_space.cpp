/*
 * Trims Unicode white space from UTF-8 views without copying, so a result points into the caller's
 * text. Each step decodes one well-formed sequence at an end of the view and tests its code point
 * against a fixed list. The front is trimmed first, then the end-only function finishes the job.
 */
#include "kelm/util/white_space.h"

#include <cstdint>

namespace kelm::util {
namespace {

// Length of the well-formed sequence at `i`, or 0 when the bytes there are ill-formed; in the
// latter case `bad` receives the length of the maximal ill-formed prefix (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
  // Needs `i` below `s.size()`, as the first byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      // Counts the bytes accepted so far: E2 80 at the end of the text gives 2.
      bad = j - i;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lower || b > upper) {
      bad = j - i;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Expects exactly one well-formed sequence, since nothing is checked here. E3 80 80 gives 3, then
// 0xC0, then 0x3000.
std::uint32_t code_point(std::string_view seq) {
  const auto b0 = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1) return b0;
  std::uint32_t cp = seq.size() == 2 ? (b0 & 0x1F) : seq.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < seq.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(seq[k]) & 0x3F);
  return cp;
}

// Length of a white-space character that ends `s` (0 when none).
std::size_t trailing_white_space(std::string_view s) {
  // Three bytes are enough because the highest white-space character, U+3000, takes three.
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    const std::size_t start = s.size() - n;
    std::size_t bad = 0;
    // A start inside a character sees a continuation byte and gets 0, so the next longer start is
    // tried: E3 80 80 fails for 1 and 2 and matches for 3.
    if (sequence_length(s, start, bad) == n && is_white_space(code_point(s.substr(start)))) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_white_space_end(std::string_view text) {
  while (const std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(text, 0, bad);
    // `n == 0` must be tested first, because `code_point` cannot take an empty view.
    if (n == 0 || !is_white_space(code_point(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  return trim_unicode_white_space_end(text);
}

bool is_unicode_white_space(std::uint32_t code_point) { return is_white_space(code_point); }

}  // namespace kelm::util
