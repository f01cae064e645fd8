#pragma once
// A mod's semantic snapshot: from the process map, else from its snapshot file, else built from
// its files and stored. Only mods with a Workshop snapshot key are kept in the map or on disk.
// Every hit is checked against the mod's files first (see revalidate.h); a stale hit is a miss.
// Progress goes out as "[merge] mod_snapshot: " lines (progress_lines.h).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kelm/input/file_filter/file_filter.h"
#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::input::mod_snapshot {

// None when the mod has no root directory; an error when its files cannot be listed or its
// freshly built data is inconsistent.
[[nodiscard]] std::expected<std::optional<ModSemanticSnapshot>, std::string> load_or_build_mod_snapshot(
    std::string_view game_id, const resolve::ResolvedMod& mod, const file_filter::FileFilter& filter,
    const std::optional<std::string>& snapshot_key);

}  // namespace kelm::input::mod_snapshot
