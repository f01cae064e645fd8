#pragma once
// Byte tests and ASCII-only case folding for names that the game compares without case
// (keys, path components).

#include <string>
#include <string_view>

namespace kelm::util {

// True when every byte is an ASCII digit; true for the empty text.
constexpr bool is_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Maps A-Z to a-z and leaves every other byte as it is.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// True when the two texts are equal once ASCII letters are folded; other bytes must match.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace kelm::util
