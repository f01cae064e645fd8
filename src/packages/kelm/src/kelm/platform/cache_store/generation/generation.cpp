/*
 * Maps a cache format version to its directory under a cache root. Both path functions get the
 * name from cache_version_namespace, so the directory that is computed and the one that is created
 * cannot differ.
 */
#include "kelm/platform/cache_store/generation/generation.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/platform/semver/semver.h"
#include "kelm/util/assert.h"

namespace kelm::platform::cache_store::generation {

// Parsing serves only as a check and its result is dropped: "1.2.0" gives "v1.2.0" from the text
// as passed.
std::expected<std::string, IoError> cache_version_namespace(std::string_view version) {
  if (auto parsed = semver::Version::parse(version); !parsed)
    return std::unexpected(IoError::invalid_input(
        fmt::format("cache format version must be SemVer, got {}: {}", version, parsed.error().display())));
  return fmt::format("v{}", version);
}

std::filesystem::path namespace_dir(const std::filesystem::path& root, std::string_view version) {
  auto name = cache_version_namespace(version);
  KELM_ASSERT(name.has_value(), "cache format version is valid SemVer");
  return root / *name;
}

// Unlike namespace_dir, this returns a bad version to the caller as an error. A directory that
// already exists is no error, so the call can be repeated.
std::expected<void, IoError> create_namespace_dir(const std::filesystem::path& root, std::string_view version) {
  auto name = cache_version_namespace(version);
  if (!name) return std::unexpected(name.error());
  std::error_code ec;
  std::filesystem::create_directories(root / *name, ec);
  if (ec) return std::unexpected(IoError::from_code(ec));
  return {};
}

}  // namespace kelm::platform::cache_store::generation
