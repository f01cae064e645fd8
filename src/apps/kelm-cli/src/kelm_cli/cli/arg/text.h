#pragma once
// Text helpers of the argument records.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelm_cli::cli::arg {

// Removes Unicode White_Space characters from both ends of valid UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// A path as text for display: bytes that are not valid UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace kelm_cli::cli::arg
