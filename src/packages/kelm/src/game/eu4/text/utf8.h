#pragma once
// UTF-8 validation and decoding with replacement, as the WHATWG Encoding Standard's "UTF-8".

#include <cstddef>
#include <string>
#include <string_view>

namespace kelm::game::eu4::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends the decoded bytes to `out`, each maximal ill-formed subpart replaced by U+FFFD.
void decode_utf8_lossy(std::string_view bytes, std::string& out);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// True when `offset` is at the end of `text` or at the first byte of a character.
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == text.size()) return true;
  if (offset > text.size()) return false;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace kelm::game::eu4::text
