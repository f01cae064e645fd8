#pragma once
// UTF-8 validity (well-formed sequences only: no overlongs, no surrogates, at most U+10FFFF).

#include <string_view>

namespace kelm::util {

bool is_valid_utf8(std::string_view bytes);

}  // namespace kelm::util
