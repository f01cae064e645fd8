/*
 * Walks bytes one UTF-8 sequence at a time, either to reject ill-formed text or to replace the
 * ill-formed parts. Both public functions step with the same helper, so they agree on what is
 * valid: text that passes the check comes out of the lossy rendering unchanged.
 */
#include "util/utf8_validate.h"

#include <cstdint>

namespace kelm::util {
namespace {

// Length of the valid sequence starting at `i`, or 0 with `invalid_len` set to the length of
// the maximal invalid prefix (at least 1).
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& invalid_len) {
  const auto c = static_cast<unsigned char>(s[i]);
  invalid_len = 1;
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // On failure k counts the bytes that still fitted. E2 82 41 fails at k = 2, so E2 82 becomes one
  // replacement and 41 is read again as the letter A.
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      invalid_len = k;
      return 0;
    }
    const auto cc = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (cc < min || cc > max) {
      invalid_len = k;
      return 0;
    }
  }
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  std::size_t invalid = 0;
  while (i < bytes.size()) {
    const std::size_t len = valid_sequence(bytes, i, invalid);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  std::size_t invalid = 0;
  while (i < bytes.size()) {
    const std::size_t len = valid_sequence(bytes, i, invalid);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      // The invalid length is at least 1, so the loop moves on even after a stray byte.
      i += invalid;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace kelm::util
