#pragma once
// The launcher descriptors the runner writes into the isolated user directory: one mod's
// display name and directory.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/platform/fs/io_error.h"

namespace kelm_runner::layout {

// Writes `target` (created or truncated) as two lines, name="..." and path="...". The
// directory's backslashes become "/"; both values are escaped, since a mod's directory or name
// holding a double quote would otherwise add keys to a descriptor the game loads.
std::expected<void, kelm::platform::fs::IoError> write_descriptor(const std::filesystem::path& target,
                                                                  std::string_view name,
                                                                  const std::filesystem::path& directory);

}  // namespace kelm_runner::layout
