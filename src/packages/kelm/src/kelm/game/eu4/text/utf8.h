#pragma once
// Character boundaries in UTF-8 text. Validation, lossy decoding and encoding are util's, named
// here as well for the text readers.

#include <cstddef>
#include <string_view>

#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::text {

using util::append_utf8;
using util::decode_utf8_lossy;
using util::is_valid_utf8;

// True when `offset` is at the end of `text` or at the first byte of a character.
inline bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == text.size()) return true;
  if (offset > text.size()) return false;
  return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace kelm::game::eu4::text
