#pragma once
// Small UTF-8 helpers for readers of game text: validity, lossy decoding and trimming of
// Unicode white space.

#include <string>
#include <string_view>

namespace kelm::util {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The text without leading and trailing characters of the Unicode White_Space property.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_unicode_white_space_end(std::string_view text);

}  // namespace kelm::util
