#pragma once
// Plain writes into the isolated user directory and back into the player's: the file is
// created or truncated, as the game's own files are.

#include <expected>
#include <filesystem>
#include <string_view>

#include "kelm/platform/fs/io_error.h"

namespace kelm_runner::layout {

std::expected<void, kelm::platform::fs::IoError> write_user_file(const std::filesystem::path& path,
                                                                 std::string_view bytes);

}  // namespace kelm_runner::layout
