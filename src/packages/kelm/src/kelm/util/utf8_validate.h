#pragma once
// Strict UTF-8 validation (no overlongs, surrogates or code points past U+10FFFF) and the lossy
// rendering that shows invalid sequences as U+FFFD, for texts that must be shown to a user, and
// the encoding of single code points.

#include <string>
#include <string_view>

namespace kelm::util {

bool is_valid_utf8(std::string_view bytes);

// Length of the longest leading part of `bytes` that is well-formed UTF-8: the offset of the
// first bad byte, or the size when there is none.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Appends the bytes to `out`, each maximal ill-formed subpart replaced by one U+FFFD, as the
// WHATWG decoder does.
void decode_utf8_lossy(std::string_view bytes, std::string& out);

// The bytes as a new string, decoded as decode_utf8_lossy does.
std::string to_lossy_utf8(std::string_view bytes);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace kelm::util
