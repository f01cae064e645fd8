#pragma once
// A path as the test documents write it: its text exactly, which must be UTF-8.

#include <expected>
#include <filesystem>
#include <string>

namespace kelm_cli::cli::handler::testing {

// The path's text, or "path contains invalid UTF-8 characters".
std::expected<std::string, std::string> utf8_path_text(const std::filesystem::path& path);

}  // namespace kelm_cli::cli::handler::testing
