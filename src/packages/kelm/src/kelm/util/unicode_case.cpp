/*
 * Lowercases UTF-8 by decoding the whole text to code points first, so that a capital sigma can
 * look at both neighbours, then mapping and re-encoding each one.
 */
#include "kelm/util/unicode_case.h"

#include <utf8proc.h>

#include <vector>

#include "kelm/util/utf8_validate.h"

namespace kelm::util {
namespace {

bool is_cased(utf8proc_int32_t cp) {
  return utf8proc_toupper(cp) != cp || utf8proc_tolower(cp) != cp || utf8proc_totitle(cp) != cp;
}

std::vector<utf8proc_int32_t> code_points(std::string_view text) {
  std::vector<utf8proc_int32_t> cps;
  cps.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // An undecodable byte becomes one U+FFFD and decoding resumes at the next byte, so the loop
    // still advances.
    if (n <= 0 || cp < 0) {
      cp = 0xFFFD;
      n = 1;
    }
    cps.push_back(cp);
    p += n;
    left -= n;
  }
  return cps;
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  const std::vector<utf8proc_int32_t> cps = code_points(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const utf8proc_int32_t cp = cps[i];
    if (cp == 0x0130) {
      // Gives i and the combining dot U+0307, two code points that a single tolower result cannot
      // hold.
      out.append("i\xCC\x87");
    } else if (cp == 0x03A3) {
      // Sigma takes its final form right after a cased letter unless another follows: the last
      // letter of ΟΔΟΣ becomes U+03C2, a lone Σ U+03C3.
      const bool after_cased = i > 0 && is_cased(cps[i - 1]);
      const bool before_cased = i + 1 < cps.size() && is_cased(cps[i + 1]);
      append_utf8(out, after_cased && !before_cased ? 0x03C2 : 0x03C3);
    } else if (cp < 0x80) {
      out.push_back((cp >= 'A' && cp <= 'Z') ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
    } else {
      append_utf8(out, utf8proc_tolower(cp));
    }
  }
  return out;
}

}  // namespace kelm::util
