#include "kelm/util/windows1252.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "kelm/util/utf8_validate.h"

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
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
  return std::nullopt;
}

namespace {

// The UTF-8 form of every byte from 0x80 up: two or three bytes, the length in the fourth.
struct Utf8Of {
  char bytes[3];
  unsigned char length;
};

constexpr std::array<Utf8Of, 128> make_high_table() {
  std::array<Utf8Of, 128> t{};
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    const char32_t cp = b <= 0x9F ? kHigh[b - 0x80] : b;
    Utf8Of& e = t[b - 0x80];
    if (cp < 0x800) {
      e.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      e.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      e.length = 2;
    } else {
      e.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      e.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      e.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      e.length = 3;
    }
  }
  return t;
}
constexpr auto kHighUtf8 = make_high_table();

}  // namespace

void decode_windows1252(std::string_view bytes, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t base = out.size();
  // The exact size first, so that a kept text holds no slack.
  std::size_t size = n;
  for (std::size_t i = 0; i < n;) {
    std::uint64_t w;
    if (i + 8 <= n && (std::memcpy(&w, in + i, 8), (w & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    if (in[i] >= 0x80) size += kHighUtf8[in[i] - 0x80].length - 1u;
    ++i;
  }
  // The text is mostly ASCII, copied a run at a time.
  out.resize_and_overwrite(base + size, [&](char* buf, std::size_t) {
    char* o = buf + base;
    std::size_t i = 0;
    while (i < n) {
      std::size_t run = i;
      while (run + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, in + run, 8);
        if (w & 0x8080808080808080ULL) break;
        run += 8;
      }
      while (run < n && in[run] < 0x80) ++run;
      std::memcpy(o, in + i, run - i);
      o += run - i;
      i = run;
      while (i < n && in[i] >= 0x80) {
        const Utf8Of& e = kHighUtf8[in[i] - 0x80];
        std::memcpy(o, e.bytes, e.length);
        o += e.length;
        ++i;
      }
    }
    return static_cast<std::size_t>(o - buf);
  });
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
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
    i += len;
  }
  return out;
}

}  // namespace kelm::util
