/*
 * Turns UTF-16 bytes of either byte order into UTF-8 appended to `out`, holding a high surrogate
 * in `lead` until the next unit shows whether it completes a pair.
 */
#include "kelm/util/utf16.h"

#include <optional>

#include "kelm/util/utf8_validate.h"

namespace kelm::util {

void decode_utf16(std::string_view bytes, bool big_endian, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t units = bytes.size() / 2;
  out.reserve(out.size() + bytes.size());
  std::optional<char16_t> lead;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned char a = p[2 * i], b = p[2 * i + 1];
    const char16_t u = big_endian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
    if (lead) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(*lead) - 0xD800) << 10) + (u - 0xDC00));
        lead.reset();
        continue;
      }
      // Only the held surrogate is replaced; the current unit falls through to the checks below,
      // so D800 0041 yields U+FFFD and then "A".
      append_utf8(out, 0xFFFD);
      lead.reset();
    }
    if (u >= 0xD800 && u <= 0xDBFF)
      lead = u;
    else if (u >= 0xDC00 && u <= 0xDFFF)
      append_utf8(out, 0xFFFD);
    else
      append_utf8(out, u);
  }
  if (lead || bytes.size() % 2 != 0) append_utf8(out, 0xFFFD);
}

}  // namespace kelm::util
