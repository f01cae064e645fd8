#pragma once
// Writing a file that the user named, such as a report given on the command line. Only a regular
// file is replaced atomically (temporary file beside it, then a rename); a path that names a
// device, a FIFO or a socket, or a symbolic link to one, is opened and written in place, because
// renaming over it would put a regular file where the device was. A symbolic link is followed:
// its final target is replaced and the link stays.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/platform/fs/error.h"

namespace kelm::platform::fs {

// The file `path` finally names: symbolic links followed, relative links against their own
// directory; the path itself when it does not exist. A loop of links is an error.
std::expected<std::filesystem::path, FsError> final_link_target(const std::filesystem::path& path);

// True when `path`, links followed, names an existing device, FIFO or socket.
bool is_special_file(const std::filesystem::path& path);

std::expected<void, FsError> write_output_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kelm::platform::fs
