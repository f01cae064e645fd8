#pragma once
// Random letters and digits for the names of temporary files and directories, so that two
// processes writing beside the same target pick different names.

#include <cstddef>
#include <string>

namespace kelm::platform::fs {

// `count` characters drawn from A-Z, a-z and 0-9.
std::string random_name_chars(std::size_t count);

}  // namespace kelm::platform::fs
