#pragma once
// The WHATWG "windows-1252" single-byte encoding: every byte decodes to one character.

#include <optional>
#include <string>
#include <string_view>

namespace kelm::util {

char32_t windows1252_to_unicode(unsigned char byte);
// The byte of a character, or none when windows-1252 has no byte for it.
std::optional<unsigned char> unicode_to_windows1252(char32_t cp);

void decode_windows1252(std::string_view bytes, std::string& out);
// None when some character of the (UTF-8) text has no windows-1252 byte.
std::optional<std::string> encode_windows1252(std::string_view text);

}  // namespace kelm::util
