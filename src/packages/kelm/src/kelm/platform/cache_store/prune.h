#pragma once
// Removing the directories that cache removals leave empty.

#include <filesystem>

namespace kelm::platform::cache_store {

// Removes `start` and every empty directory below it, deepest first. Links are not followed,
// non-empty directories and failures are left alone, and nothing above `start` is touched.
void prune_empty_dirs(const std::filesystem::path& start);

}  // namespace kelm::platform::cache_store
