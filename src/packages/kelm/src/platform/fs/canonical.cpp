/*
 * Resolves paths to their canonical form and tests by components whether one path lies within
 * another.
 */
#include "platform/fs/canonical.h"

#include <system_error>

namespace kelm::platform::fs {

std::expected<std::filesystem::path, FsError> canonical_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(fs_error(FsOp::Stat, path, ec.value()));
  return canonical;
}

// Whole components are compared without touching the disk: `/a/bc` is not within `/a/b`, and a
// root is within itself.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (const auto& component : root) {
    if (component.empty()) continue;  // a trailing separator
    if (p == path.end() || *p != component) return false;
    ++p;
  }
  return true;
}

}  // namespace kelm::platform::fs
