#pragma once
// Line diffs of two texts, written as `diff -u` writes them.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelm::platform::diff {

// The unified diff of `before` and `after` with `context` lines around each change, under the
// header lines "--- {before_label}" and "+++ {after_label}"; empty when the texts are equal. A
// last line without a line feed is followed by "\ No newline at end of file".
std::string unified_diff(std::string_view before, std::string_view after, std::string_view before_label,
                         std::string_view after_label, std::size_t context = 3);

}  // namespace kelm::platform::diff
