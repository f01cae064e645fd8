/*
 * Walks an artifact directory depth first and appends each file's relative path and bytes to one
 * vector shared by all levels of the recursion. Each entry is resolved and checked to lie within
 * `root`, then refused if it is a link, and only then entered or read. The first failure ends the
 * whole walk, and files appended before it stay in the vector.
 */
#include "kelm/plugin/deployment/package_files.h"

#include <algorithm>
#include <system_error>

#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/error.h"
#include "kelm/plugin/store/package_file.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::plugin::deployment {

std::expected<void, platform::fs::IoError> collect_package_files(const std::filesystem::path& root,
                                                                 const std::filesystem::path& dir,
                                                                 std::vector<store::PackageFile>& files) {
  namespace pfs = platform::fs;
  using pfs::IoError;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  // Opening and advancing the iterator report through `ec` instead of throwing. An error also ends
  // the loop, so the test after it is what tells a failed listing from a finished one.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    auto canonical = pfs::canonical_path(path);
    if (!canonical) return std::unexpected(IoError::os(std::move(canonical).error()));
    if (!pfs::path_within(*canonical, root)) {
      return std::unexpected(IoError::other("package file escapes the installed artifact"));
    }
    const auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Stat, path, ec.value())));
    if (std::filesystem::is_symlink(status)) return std::unexpected(IoError::other("package links are not supported"));
    if (std::filesystem::is_directory(status)) {
      if (auto walked = collect_package_files(root, path, files); !walked) return walked;
      continue;
    }
    auto bytes = store::read_package_file(path);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    // The relative path is computed from the spelling alone, so `dir` must begin with `root` as
    // written: root /s/p and path /s/p/sub/a.dll give "sub/a.dll".
    std::string relative = util::to_lossy_utf8(path.lexically_relative(root).native());
    std::ranges::replace(relative, '\\', '/');
    files.push_back({std::move(relative), std::move(*bytes)});
  }
  if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Read, dir, ec.value())));
  return {};
}

}  // namespace kelm::plugin::deployment
