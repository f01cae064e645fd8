/*
 * Checks, repairs and writes UTF-8. Validation alternates between a word-wise skip over ASCII and
 * a strict check of one sequence at a time, and stops at the first bad sequence. The lossy decoder
 * uses the same sequence check but carries on, putting U+FFFD where it fails. The encoder at the
 * end works on its own and keeps no state.
 */
#include "kelm/util/utf8_validate.h"

#include <cstdint>
#include <cstring>

namespace kelm::util {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Length of the leading run of ASCII bytes, tested a machine word at a time.
std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i + 32 <= n) {
    std::uint64_t w[4];
    // Copying into words avoids unaligned reads, since `p + i` can have any alignment.
    std::memcpy(w, p + i, 32);
    // The block is not counted when a high bit is found; the narrower loops below then locate the
    // exact byte.
    if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
    i += 32;
  }
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & kHighBits) != 0) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Length of the well-formed sequence at p (1 to 4), or 0 when it is ill-formed.
std::size_t sequence_length(const unsigned char* p, std::size_t left) {
  // Needs `left` of at least 1; the later bytes are read only after `left` has been tested.
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return 1;
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate (ED A0 80 is U+D800).
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return p[1] >= lo && p[1] <= hi && cont(p[2]) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
    // U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= lo && p[1] <= hi && cont(p[2]) && cont(p[3]) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    i += ascii_prefix(p + i, n - i);
    // Multi-byte characters tend to come in clusters; stay in the slow loop until ASCII again.
    while (i < n && p[i] >= 0x80) {
      const std::size_t len = sequence_length(p + i, n - i);
      // This is the offset of the sequence's first byte, even when a later byte is the wrong one.
      if (len == 0) return i;
      i += len;
    }
  }
  return n;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

void decode_utf8_lossy(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t len = sequence_length(p + i, n - i);
    if (len > 0) {
      out.append(bytes.data() + i, len);
      i += len;
      continue;
    }
    // One U+FFFD per maximal subpart: the lead byte plus the continuation bytes that were in
    // range before the sequence broke off.
    out.append("\xEF\xBF\xBD");
    const unsigned char b0 = p[i];
    // Stays 0 for a stray continuation byte or an impossible lead, so just that one byte is
    // consumed.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    ++i;
    // E2 82 41 becomes one U+FFFD and "A", while E0 80 becomes two, because 80 is out of range
    // after E0 and is looked at again by itself.
    for (std::size_t k = 0; k < need && i < n; ++k) {
      const unsigned char b = p[i];
      if (b < lo || b > hi) break;
      // The narrowed range applies to the second byte alone.
      lo = 0x80;
      hi = 0xBF;
      ++i;
    }
  }
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  decode_utf8_lossy(bytes, out);
  return out;
}

// Picks the length by size alone, so the caller must pass a valid scalar value. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace kelm::util
