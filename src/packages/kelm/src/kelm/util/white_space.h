#pragma once
// Trimming of characters with the Unicode White_Space property from UTF-8 text, as readers of
// keys and table fields need it.

#include <cstdint>
#include <string_view>

namespace kelm::util {

// The text without leading and trailing white-space characters. Ill-formed bytes are never
// white space and stop the trim.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);
[[nodiscard]] std::string_view trim_unicode_white_space_end(std::string_view text);
// Whether the code point has the White_Space property.
[[nodiscard]] bool is_unicode_white_space(std::uint32_t code_point);

}  // namespace kelm::util
