#pragma once
// Byte tests on ASCII text.

#include <string_view>

namespace kelm::util {

// True when every byte is an ASCII digit; true for the empty text.
constexpr bool is_ascii_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace kelm::util
