#pragma once
// Text written into descriptor files: a native path as the value of a `path` entry, a string
// value escaped for its quotes, and text made safe for a `#` comment line. Nothing here
// touches the file system.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelm::playset::descriptor {

// Why a path has no descriptor spelling; the values are the codes shown to users.
enum class UnwritableDescriptorPath : std::uint8_t {
  NotUtf8 = 0,
  Backslash = 1,
  Quote = 2,
  LineBreak = 3,
  DevicePrefix = 4,
};

std::string_view display(UnwritableDescriptorPath reason);

// The path with "/" separators; a name must be UTF-8 without a line break or a backslash.
// (This platform has no drive, UNC or device prefixes, so DevicePrefix does not occur.)
std::expected<std::string, UnwritableDescriptorPath> descriptor_path_string(const std::filesystem::path& path);
// As above, and the text must hold no double quote (it is written between quotes unescaped).
std::expected<std::string, UnwritableDescriptorPath> descriptor_path_text(const std::filesystem::path& path);

// Backslashes doubled, then double quotes preceded by a backslash.
std::string escape_descriptor_value(std::string_view text);

// Control characters (below U+0020, U+007F to U+009F) as \t, \n, \r or \u{hex}; everything
// else unchanged.
std::string descriptor_comment_text(std::string_view text);

}  // namespace kelm::playset::descriptor
