#pragma once
// The escaping of texts written between double quotes in formats whose only escape character is
// the backslash (mod descriptors, Graphviz DOT).

#include <string>
#include <string_view>

namespace kelm::util {

// Backslashes doubled, then double quotes preceded by a backslash.
inline std::string escape_backslashes_and_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace kelm::util
