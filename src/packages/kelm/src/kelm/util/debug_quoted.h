#pragma once
// A text as a quoted literal with backslash escapes, the form messages use to show a value
// exactly (so a stray quote, blank or control character is visible).

#include <string>
#include <string_view>

namespace kelm::util {

// Between double quotes; `"` and `\` escaped, \n \r \t \0 named, other control characters
// (U+0000-U+001F, U+007F-U+009F) as \u{hex}.
std::string debug_quoted(std::string_view text);

}  // namespace kelm::util
