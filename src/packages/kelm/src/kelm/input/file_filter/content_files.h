#pragma once
// The content files of a game or mod root: the regular files below its content directories, as
// sorted game path texts, kept by the input's content filter.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/input/file_filter/file_filter.h"
#include "kelm/input/resolve/unportable_inventory_path.h"
#include "kelm/platform/cache_store/cache_error.h"

namespace kelm::input::file_filter {

using platform::cache_store::IoError;

// Why a listing ended: an I/O error of the walk, or a file without a portable game path (then
// `unportable` is set and the error's kind is invalid data).
struct ContentListingError {
  IoError io;
  std::optional<resolve::UnportableInventoryPath> unportable;

  std::string display() const { return unportable ? unportable->display() : io.display(); }
};

enum class EntryType { Directory, RegularFile, Symlink, Other };

struct WalkedEntry {
  std::filesystem::path path;
  EntryType type = EntryType::Other;
};

// One step of the walk as a path and its type (links not followed), or its error as an I/O
// error of the same kind.
std::expected<WalkedEntry, IoError> walk_entry(const game::eu4::profile::WalkStep& step);

// Lists `root` (a link as root is followed, links below it are not); `label` names the mod in
// errors and is absent for the base game. Files named "descriptor.mod" are never content.
std::expected<std::vector<std::string>, ContentListingError> collect_content_files(const std::filesystem::path& root,
                                                                                   const FileFilter& filter,
                                                                                   std::optional<std::string_view> label);

}  // namespace kelm::input::file_filter
