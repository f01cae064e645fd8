#pragma once
// The WHATWG "UTF-16LE" and "UTF-16BE" decoders: unpaired surrogates and an odd final byte
// become U+FFFD.

#include <string>
#include <string_view>

namespace kelm::util {

void decode_utf16(std::string_view bytes, bool big_endian, std::string& out);

}  // namespace kelm::util
