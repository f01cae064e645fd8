#pragma once
// Descriptor text to raw fields. The text is read with the script tokenizer and parser:
// UTF-8 when the bytes are valid UTF-8 (a byte-order mark dropped), with one more reading as
// windows-1252 when the UTF-8 reading fails for any reason but the tokenizer's own, and as
// windows-1252 only otherwise.

#include <expected>
#include <string>
#include <string_view>

#include "kelm/playset/descriptor/mod_descriptor.h"

namespace kelm::playset::descriptor {

// The fields, or the reading's error text (a tokenizer error names its line and column).
std::expected<RawModDescriptor, std::string> parse_raw_descriptor(std::string_view bytes);

}  // namespace kelm::playset::descriptor
