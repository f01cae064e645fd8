#pragma once
// The test applied to a Workshop id before it is used as a directory name.

#include <optional>
#include <string_view>

namespace kelm::playset {

// The text itself when it is one plain path component: not empty, not "." or "..", and free
// of "/", "\", ":" and NUL. Not trimmed; blanks are allowed.
std::optional<std::string_view> plain_path_component(std::string_view text);

}  // namespace kelm::playset
