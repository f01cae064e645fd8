#pragma once
// File operations for package files, shared by the store, deployment and the game runner's
// runtime layer: files another process may have placed are read without following a final
// link, new files are created exclusively, and replaced files change in one rename.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/platform/fs/io_error.h"

namespace kelm::plugin::store {

using platform::fs::IoError;

// True when the last component of `path` (split at '/' and '\') is, in ASCII lower case, one
// of the DLL names through which the game loads the host: d3d9, dxgi, winmm, version or
// dinput8 with ".dll". The host brings its own loader, so a package may hold none of them.
bool is_proxy_name(std::string_view path);

// The whole content of a regular file, opened without following a final link. Anything but a
// regular file fails with "package entry must be an ordinary file".
std::expected<std::vector<std::uint8_t>, IoError> read_package_file(const std::filesystem::path& path);

// Copies a regular file, opened as `read_package_file` opens it, into a new file that takes
// the source's permission bits. `destination` must not exist.
std::expected<void, IoError> copy_package_file(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);

// Writes `bytes` into a new file (mode 0666 before the umask); fails when `path` exists.
std::expected<void, IoError> create_package_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Replaces `path`'s content in one rename, from ".kelm-output-" and six random characters in
// its directory (the current directory for a bare name).
std::expected<void, IoError> replace_package_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace kelm::plugin::store
