#pragma once
// The runtime base: the directory holding one runtime layer per session, and the two names
// that mark a directory under it.
//
// The base lies in the temporary directory, which every user of the machine shares, and the
// game is started from inside it: whoever controls the base controls what runs. The base is
// therefore created private to the current user and refused when it is not.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/platform/fs/io_error.h"

namespace kelm_runner {

// A regular file of this name directly inside a directory marks it as a runtime layer; its
// owner holds an exclusive lock on it for the layer's life.
inline constexpr std::string_view kRuntimeMarker = "kelm-runtime";
// An entry of this name directly inside a directory exempts it from sweeping.
inline constexpr std::string_view kPlayerRuntimeMarker = "kelm-player-runtime";
// The base's name under the system's temporary directory.
inline constexpr std::string_view kRuntimeBaseName = "kelm-rt";

// Creates `base` with its missing parents (the base itself with mode 0700) and checks that it
// is a directory, not a link, owned by the current user and writable by nobody else; otherwise
// fails with "runtime base {} must be a private directory of the current user".
std::expected<void, kelm::platform::fs::IoError> ensure_private_runtime_base(const std::filesystem::path& base);

}  // namespace kelm_runner
