#pragma once
// Unicode white space (the White_Space property) on UTF-8 text, for trimming rule texts.

#include <cstddef>
#include <string_view>

namespace kelm::game::schema {

// Byte length of the white-space character at the start of `s`, or 0 when there is none.
std::size_t leading_space_length(std::string_view s);
// Byte length of the white-space character that ends `s`, or 0 when there is none.
std::size_t trailing_space_length(std::string_view s);
bool contains_unicode_space(std::string_view s);
std::string_view trim_unicode(std::string_view s);

}  // namespace kelm::game::schema
