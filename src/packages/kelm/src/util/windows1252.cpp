/*
 * Converts between Windows-1252 bytes and UTF-8 text. Both directions share one table for
 * 0x80..0x9F, the only range where a byte and its code point can differ. Decoding gives every byte
 * a character, while encoding can fail.
 */
#include "util/windows1252.h"

#include <array>

#include "util/utf8_validate.h"

namespace kelm::util {

namespace {

// 0x80..0x9F; the five bytes without a printable character map to the C1 control of the same
// number, as the WHATWG index does.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char32_t windows1252_to_unicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHigh[byte - 0x80];
  return byte;
}

std::optional<unsigned char> unicode_to_windows1252(char32_t cp) {
  // Code points 0x80..0x9F are left to the table, which holds just five of them: U+0081 gives byte
  // 0x81, but U+0080 gives nothing.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  // The index plus 0x80 is the byte: U+20AC at index 0 gives 0x80, U+0178 at index 31 gives 0x9F.
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

void decode_windows1252(std::string_view bytes, std::string& out) {
  // Decoded text is appended to what `out` already holds. The extra eighth is only an estimate, as
  // bytes from 0x80 up take two or three bytes in UTF-8.
  out.reserve(out.size() + bytes.size() + bytes.size() / 8);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      append_utf8(out, windows1252_to_unicode(b));
  }
}

std::optional<std::string> encode_windows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b0 = p[i];
    char32_t cp;
    std::size_t len;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if (b0 >= 0xC0 && b0 < 0xE0 && i + 1 < n) {
      cp = ((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
      len = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && i + 2 < n) {
      cp = ((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      len = 3;
    } else {
      return std::nullopt;  // four-byte characters and broken text have no byte
    }
    const auto byte = unicode_to_windows1252(cp);
    // One character without a byte fails the whole text; no partial result is returned.
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    i += len;
  }
  return out;
}

}  // namespace kelm::util
