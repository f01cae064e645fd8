#pragma once
// The host directory of a prepared runtime layer, "kelm-host": its plan, read and validated,
// and the plug-in states its events file reports. Both files are placed by other processes, so
// every open refuses links and checks what was opened.

#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/io_error.h"
#include "kelm/plugin/deployment/host_plan.h"

namespace kelm::plugin::deployment {

// The largest plan, and the longest events line with its line feed.
inline constexpr std::size_t kHostFileLimit = 1'048'576;

// Plug-in id to its last "state" record of the plan's run, or {"state":"not_loaded"}.
using PluginStates = std::map<std::string, nlohmann::ordered_json>;

// The canonical "kelm-host" of a runtime layer: the layer a real directory holding a regular
// "kelm-runtime" marker, the host directory a real directory directly inside it.
std::expected<std::filesystem::path, platform::fs::IoError> prepared_host_dir(const std::filesystem::path& runtime);

// Opens a regular file with exactly one link, refusing a link as the last component.
std::expected<platform::fs::UniqueFd, platform::fs::IoError> open_host_file(const std::filesystem::path& path);

// "plan.json" of the runtime's host directory, at most 1 MiB, read and validated.
std::expected<HostPlan, platform::fs::IoError> read_plan(const std::filesystem::path& runtime);

// The state of every plug-in of the plan from the host directory's "events.jsonl", which must
// be the plan's events file. No events file: every plug-in not loaded. An unfinished last line
// is not read; a complete line longer than 1 MiB or not JSON fails the whole read.
std::expected<PluginStates, platform::fs::IoError> states(const HostPlan& plan, const std::filesystem::path& runtime);

}  // namespace kelm::plugin::deployment
