#pragma once
// Reading descriptor files without trusting links: a mod's own descriptor.mod and the
// launcher's mod/<name>.mod must be regular files, opened without following a link.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "kelm/playset/descriptor/mod_descriptor.h"
#include "kelm/playset/parse_error.h"

namespace kelm::playset::descriptor {

// The bytes of a regular file that is not a link; a file swapped for a link between the
// checks and the open is refused too.
std::expected<std::vector<std::uint8_t>, ParseError> read_descriptor_bytes(const std::filesystem::path& path);

// A mod's descriptor.mod, its replace_path values checked as game directories.
std::expected<ModDescriptor, ParseError> load_descriptor(const std::filesystem::path& path);

// A launcher file; its `path` is the raw text and its replace_path values are not checked.
std::expected<LauncherDescriptor, ParseError> load_launcher_descriptor(const std::filesystem::path& path);

}  // namespace kelm::playset::descriptor
