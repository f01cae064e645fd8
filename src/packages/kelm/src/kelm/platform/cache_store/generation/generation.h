#pragma once
// Versioned generation directories inside a cache layer: a cache whose record format changes
// gets a new format version and so a new directory "v<version>"; old ones wait for maintenance.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kelm/platform/cache_store/cache_error.h"

namespace kelm::platform::cache_store::generation {

// "v" + version (the text unchanged) when the version is SemVer; else an invalid-input error
// "cache format version must be SemVer, got {version}: {parser error}".
std::expected<std::string, IoError> cache_version_namespace(std::string_view version);

// root / "v<version>". The versions used by the program are constants: an invalid one is a
// programming error and stops the process.
std::filesystem::path namespace_dir(const std::filesystem::path& root, std::string_view version);

// Creates root / "v<version>" with all missing parents.
std::expected<void, IoError> create_namespace_dir(const std::filesystem::path& root, std::string_view version);

}  // namespace kelm::platform::cache_store::generation
