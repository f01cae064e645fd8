/*
 * Trims Unicode white space and makes paths printable. Trimming decodes one code point at a time
 * from each end and looks it up in a fixed table; the result is a view into the caller's text,
 * which must outlive it.
 */
#include "kelm_cli/cli/arg/text.h"

#include "kelm/util/utf8_validate.h"

#include <array>
#include <cstdint>

namespace kelm_cli::cli::arg {
namespace {

constexpr std::array<std::uint32_t, 25> kWhiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(std::uint32_t cp) {
  for (std::uint32_t ws : kWhiteSpace) {
    if (ws == cp) return true;
  }
  return false;
}

// Any other lead byte, even a stray continuation byte, counts as 4, so callers check the length
// before decoding.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  switch (len) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    // E2 80 89 gives 0x2000 | 0 | 0x09 = 0x2009.
    case 3: return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
  }
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Leading: walk forward one code point at a time.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[start]));
    // The length test comes first, so a sequence cut off at the end is not read past the text.
    if (start + len > text.size() || !is_white_space(decode_at(text, start, len))) break;
    start += len;
  }
  // Trailing: find the start of the last code point by skipping continuation bytes.
  std::size_t end = text.size();
  // Text of white space alone leaves `start` at the end, so this loop is skipped and the result is
  // empty.
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    const std::size_t len = end - begin;
    // The bytes stepped over must match what the lead byte announces; otherwise trimming stops
    // there.
    if (len != sequence_length(static_cast<unsigned char>(text[begin])) ||
        !is_white_space(decode_at(text, begin, len))) {
      break;
    }
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string display_path(const std::filesystem::path& path) {
  return kelm::util::to_lossy_utf8(path.native());
}

}  // namespace kelm_cli::cli::arg
