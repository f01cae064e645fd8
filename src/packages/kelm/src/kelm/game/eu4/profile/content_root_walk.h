#pragma once
// The directory walk that lists a game's or mod's loadable files: recursive, but entering only
// the named content roots at the first level.

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace kelm::game::eu4::profile {

struct WalkEntry {
  std::filesystem::path path;  // the root itself, or root joined with the entry's relative path
  std::size_t depth = 0;       // 0 for the root, 1 for its direct children, ...
  bool is_directory = false;   // symbolic links are not followed
  bool is_regular_file = false;
};

// The root and every entry below the kept first-level names (compared ignoring ASCII case;
// names that are not valid UTF-8 are never kept). Unreadable directories are skipped; entries
// within a directory come in name order so that listings are reproducible.
[[nodiscard]] std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root,
                                                        std::span<const std::string_view> root_names);

// The walk with the game's own content roots.
[[nodiscard]] std::vector<WalkEntry> walk_content_roots(const std::filesystem::path& root);

// A directory or entry the walk could not read.
struct WalkError {
  std::filesystem::path path;
  std::error_code code;
  // "IO error for operation on {path}: {system text}"
  std::string display() const;
};

// One step of a walk that reports its failures: an entry, or the error that ended the walk.
using WalkStep = std::expected<WalkEntry, WalkError>;

// The walk with the game's own content roots that stops at the first unreadable directory or
// entry instead of skipping it; that failure is then the last step.
[[nodiscard]] std::vector<WalkStep> walk_content_root_steps(const std::filesystem::path& root);

}  // namespace kelm::game::eu4::profile

namespace kelm::game::eu4::profile {

// A recursive walk of `root`: the root itself first, then each directory's entries together in
// name order, each listing followed by those of its subdirectories; symbolic links are not
// followed. `keep` sees the relative path's components and
// whether the entry is a directory; an entry it refuses is not listed, and a refused directory
// is not entered.
template <typename Keep>
std::vector<WalkEntry> walk_directory_tree(const std::filesystem::path& root, Keep&& keep);

// The same walk; `on_error(path, code)` sees each directory or entry that could not be read and
// ends the walk by returning true (false skips it).
template <typename Keep, typename OnError>
std::vector<WalkEntry> walk_directory_tree(const std::filesystem::path& root, Keep&& keep, OnError&& on_error);

}  // namespace kelm::game::eu4::profile

#include "kelm/game/eu4/profile/content_root_walk_impl.h"
