#pragma once
// A JSON string literal for texts that are hashed: only '"', '\' and bytes below 0x20 are
// escaped (the short forms where JSON has them), every other byte is written as it is, so the
// same text always gives the same bytes.

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <string_view>

namespace kelm::util {

inline void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20)
          fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  out += '"';
}

}  // namespace kelm::util
