#pragma once
// Strict UTF-8 validation (no overlongs, surrogates or code points past U+10FFFF) and the lossy
// rendering that shows invalid sequences as U+FFFD, for texts that must be shown to a user.

#include <string>
#include <string_view>

namespace kelm::util {

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subsequence becomes one U+FFFD, as the WHATWG decoder does.
std::string to_lossy_utf8(std::string_view bytes);

}  // namespace kelm::util
