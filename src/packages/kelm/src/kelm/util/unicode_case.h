#pragma once
// Letter case of Unicode text, for names compared the way Windows file systems and the game
// compare them.

#include <string>
#include <string_view>

namespace kelm::util {

// Full Unicode lower-case mapping: the simple mapping plus the two special cases that are not
// one-to-one (capital I with dot above, and the final form of capital sigma). Ill-formed bytes
// become U+FFFD.
std::string unicode_lowercase(std::string_view text);

}  // namespace kelm::util
