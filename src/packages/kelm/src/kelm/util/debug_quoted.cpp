/*
 * Builds the quoted form in one pass over the bytes: named escapes first, then other control
 * characters as hex, with the rest copied unchanged.
 */
#include "kelm/util/debug_quoted.h"

#include <fmt/format.h>

namespace kelm::util {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(byte));
          break;
        }
        // U+0080 to U+009F are control characters too; in UTF-8 they are 0xC2 0x80..0x9F.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
          out += fmt::format("\\u{{{:x}}}", next);
          ++i;
          break;
        }
        out.push_back(c);
      }
    }
  }
  out += '"';
  return out;
}

}  // namespace kelm::util
