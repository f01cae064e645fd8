/*
 * Turns paths into canonical form and compares them by component. One function needs the whole
 * path to exist; the other resolves the longest prefix that does and appends the rest by text, so
 * that a path still to be created can be tested with path_within.
 */
#include "kelm/platform/fs/canonical.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace kelm::platform::fs {

std::expected<std::filesystem::path, FsError> canonical_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(fs_error(FsOp::Stat, path, ec.value()));
  return canonical;
}

std::expected<std::filesystem::path, FsError> canonicalize_existing_prefix(const std::filesystem::path& path) {
  if (path.empty()) return std::unexpected(fs_error(FsOp::Stat, path, EINVAL));
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(fs_error(FsOp::Stat, path, ec.value()));
  // Links and ".." stay as written until the system resolves the existing prefix.
  std::vector<std::filesystem::path> parts;
  for (const auto& part : absolute) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  // Tries the longest prefix first. With /a/link pointing to /b, "/a/link/new/../x" fails until
  // the prefix is /a/link; from /b the rest then gives /b/new, /b and finally /b/x.
  for (std::size_t length = parts.size(); length >= 1; --length) {
    std::filesystem::path prefix;
    for (std::size_t i = 0; i < length; ++i) prefix /= parts[i];
    auto canonical = std::filesystem::canonical(prefix, ec);
    if (ec) {
      // Only a missing entry shortens the prefix. Other errors, such as a denied search or a link
      // loop, end the call.
      if (ec == std::errc::no_such_file_or_directory) continue;
      return std::unexpected(fs_error(FsOp::Stat, prefix, ec.value()));
    }
    for (std::size_t i = length; i < parts.size(); ++i) {
      if (parts[i] == "..") {
        // At the root ".." has nothing to drop, so the path stays "/".
        if (canonical.has_relative_path()) canonical = canonical.parent_path();
      } else {
        canonical /= parts[i];
      }
    }
    return canonical;
  }
  std::filesystem::path lexical;
  for (const auto& part : parts) lexical /= part;
  return lexical;
}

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
