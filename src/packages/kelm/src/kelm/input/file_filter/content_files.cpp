/*
 * Lists the content files of a root by walking it step by step, typing each step and passing the
 * regular files' game paths through the filter. The first walk error or unportable path ends the
 * listing, so a caller gets a complete list or none.
 */
#include "kelm/input/file_filter/content_files.h"

#include <algorithm>
#include <system_error>

#include "kelm/model/game_path/game_path.h"

namespace kelm::input::file_filter {

using game::eu4::profile::WalkStep;

std::expected<WalkedEntry, IoError> walk_entry(const WalkStep& step) {
  if (!step) return std::unexpected(IoError::with_message(step.error().code, step.error().display()));
  const game::eu4::profile::WalkEntry& entry = *step;
  std::error_code ec;
  // The walk's own flags decide first; this status only tells a symlink from the rest, so a
  // failure here yields `Other`, not an error.
  const auto status = std::filesystem::symlink_status(entry.path, ec);
  EntryType type = EntryType::Other;
  if (entry.is_directory) {
    type = EntryType::Directory;
  } else if (entry.is_regular_file) {
    type = EntryType::RegularFile;
  } else if (!ec && std::filesystem::is_symlink(status)) {
    type = EntryType::Symlink;
  }
  return WalkedEntry{entry.path, type};
}

std::expected<std::vector<std::string>, ContentListingError> collect_content_files(const std::filesystem::path& root,
                                                                                   const FileFilter& filter,
                                                                                   std::optional<std::string_view> label) {
  std::vector<std::string> paths;
  for (const WalkStep& step : game::eu4::profile::walk_content_root_steps(root)) {
    // A failed step is not skipped even at the root, because its error has to reach the return
    // below.
    if (step && step->depth == 0) continue;  // the root itself
    auto entry = walk_entry(step);
    if (!entry) return std::unexpected(ContentListingError{std::move(entry.error()), std::nullopt});
    if (entry->type != EntryType::RegularFile) continue;
    if (entry->path.filename() == "descriptor.mod") continue;
    auto game_path = model::game_path::GamePathBuf::from_physical(root, entry->path);
    if (!game_path) {
      resolve::UnportableInventoryPath unportable{label ? std::optional<std::string>(std::string(*label)) : std::nullopt, root,
                                                  entry->path, std::move(game_path.error())};
      // This code gives the I/O error its invalid data kind, while `unportable` keeps the details.
      IoError io = IoError::with_message(std::make_error_code(std::errc::illegal_byte_sequence), unportable.display());
      return std::unexpected(ContentListingError{std::move(io), std::move(unportable)});
    }
    if (filter.accepts(game_path->str())) paths.push_back(std::move(*game_path).into_string());
  }
  // Sorting makes the result independent of the order in which the walk visits directories.
  std::ranges::sort(paths);
  return paths;
}

}  // namespace kelm::input::file_filter
