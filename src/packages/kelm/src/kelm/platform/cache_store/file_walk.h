#pragma once
// File-system helpers shared by the cache maintenance code: walking a tree without following
// links, file names and extensions as the cache layout reads them, and modification times.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kelm::platform::cache_store {

using WallTime = std::chrono::system_clock::time_point;

// What a walk could not read: the directory or entry, and why.
using WalkErrorHandler = std::function<void(const std::filesystem::path&, const std::error_code&)>;

// Calls `on_file` for every regular file below `root` (any depth). Symbolic links below the root
// are never followed nor reported; unreadable directories and entries are skipped after being
// told to `on_error`, when there is one, and the walk goes on.
void walk_regular_files(const std::filesystem::path& root, const std::function<void(const std::filesystem::path&)>& on_file,
                        const WalkErrorHandler& on_error = {});

// The extension of the last component: the text after its last dot, none for a name without a
// dot or starting with its only dot (".bin" has none, "x." has an empty one).
std::optional<std::string_view> file_extension(std::string_view file_name);

// The file name when it is valid UTF-8, else "<unknown>".
std::string entry_key(const std::filesystem::path& path);

WallTime modification_time(const struct stat& st);

// The current time minus `days` days; the UNIX epoch when that cannot be represented.
WallTime cutoff_days_ago(std::uint32_t days);

}  // namespace kelm::platform::cache_store
