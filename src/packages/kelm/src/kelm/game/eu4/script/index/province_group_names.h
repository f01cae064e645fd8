#pragma once
// The names of areas, regions, continents, superregions, province groups, trade companies and
// colonial regions defined by a set of files. The walker treats these keys as scope changes to a group of
// provinces, so they are gathered from every file before any file is walked.

#include <span>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/game/eu4/script/walker/walk_context.h"

namespace kelm::game::eu4::script::index {

// Whether the file defines province groups: one of the map files of areas, regions,
// continents, superregions and province groups, or a file below common/trade_companies/ or
// common/colonial_regions/.
[[nodiscard]] bool defines_province_groups(std::string_view relative_path);

// The keys of the top-level block assignments of those files, keywords left out.
[[nodiscard]] walker::ProvinceGroupNames collect_province_group_names(std::span<const ParsedScriptFile> files);

}  // namespace kelm::game::eu4::script::index
