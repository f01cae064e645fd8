/*
 * Walks a directory tree and recreates its directories and regular files at the same relative
 * paths below another root. The first failure to walk, create or clone ends the copy with a
 * message, and what was copied so far stays in `dest`.
 */
#include "kelm/merge/simplify/copy_tree.h"

#include <fmt/format.h>

#include "kelm/platform/fs/clone.h"

namespace kelm::merge::simplify {

std::expected<std::uint64_t, std::string> copy_mod_tree(const std::filesystem::path& root,
                                                        const std::filesystem::path& dest) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::unexpected(fmt::format("cannot read {}: {}", root.native(), ec.message()));
  std::uint64_t copied = 0;
  for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
    // Unreadable directories are skipped by the walk itself; any other failure would end the
    // walk early and silently leave a partial copy.
    if (ec) return std::unexpected(fmt::format("cannot read {}: {}", root.native(), ec.message()));
    const fs::directory_entry& entry = *walk;
    // A separate error code keeps an entry whose type cannot be read from looking like a failed
    // walk.
    std::error_code type_ec;
    const auto type = entry.symlink_status(type_ec).type();
    if (type_ec) continue;
    // With root `/m`, the entry `/m/events/a.txt` goes to `events/a.txt` below `dest`.
    const fs::path to = dest / entry.path().lexically_relative(root);
    if (type == fs::file_type::directory) {
      fs::create_directories(to, ec);
      if (ec) return std::unexpected(fmt::format("cannot create {}: {}", to.native(), ec.message()));
    } else if (type == fs::file_type::regular) {
      fs::create_directories(to.parent_path(), ec);
      if (ec) return std::unexpected(fmt::format("cannot create {}: {}", to.parent_path().native(), ec.message()));
      auto cloned = platform::fs::clone_file(entry.path(), to, {.source_links = platform::fs::Links::RefuseLast});
      if (!cloned) return std::unexpected(cloned.error().display());
      ++copied;
    }
  }
  // A failed step can leave the iterator at its end, which stops the loop before the check inside
  // it runs; this catches that case.
  if (ec) return std::unexpected(fmt::format("cannot read {}: {}", root.native(), ec.message()));
  return copied;
}

}  // namespace kelm::merge::simplify
