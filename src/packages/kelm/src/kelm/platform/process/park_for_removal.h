#pragma once
// Taking a tree that is to be removed out of the user's sight at once: unlinking a merged
// playset's tens of thousands of files can take a minute, and meanwhile a half-removed hidden
// folder beside the user's output looks like something kelm forgot. One rename moves it into a
// folder of kelm's own on the same file system, where its removal can take as long as it takes.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace kelm::platform::process {

// Renames `path` (not followed through a link) into kelm's removal folder below the cache root
// and gives its new path; nothing when that folder is on another file system, is not a
// directory this user owns, or the rename fails (the path is then untouched).
std::optional<std::filesystem::path> park_for_removal(const std::filesystem::path& path);

// The trees of the removal folder that nothing has changed for longer than `age`: a removal that
// was killed with the machine leaves its tree there, and the next removal takes it along.
// Removing a tree that a slow removal is still working on does no harm.
std::vector<std::filesystem::path> stale_parked_trees(std::chrono::seconds age);

}  // namespace kelm::platform::process
