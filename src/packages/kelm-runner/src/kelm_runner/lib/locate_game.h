#pragma once
// Where the installed game is: an explicit directory as the user passed it, or the one the
// configuration and Steam point to.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kelm/input/config/config.h"

namespace kelm_runner {

// The explicit path exactly as passed when it names a directory (links followed); without one,
// the configured "eu4" game path or the Steam installation. The error is a message the caller
// wraps in its own error.
std::expected<std::filesystem::path, std::string> locate_game(const kelm::input::config::Config& config,
                                                              const std::optional<std::filesystem::path>& explicit_path);

}  // namespace kelm_runner
