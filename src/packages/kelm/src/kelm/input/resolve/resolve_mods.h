#pragma once
// Ordering the enabled entries of a playset and finding each mod's directory on disk.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/config/config.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/playset/playset.h"

namespace kelm::input::resolve {

// Enabled entries by position (entries without one last, ties in file order), each located.
std::expected<std::vector<ResolvedMod>, InputResolveError> resolve_mods(const std::filesystem::path& root,
                                                                        const config::Config& config,
                                                                        const playset::Playset& playset);

// An existing directory, links followed; an unreadable path is none.
bool is_existing_directory(const std::filesystem::path& path);

// The entries sorted stably by position, entries without one last.
std::vector<playset::PlaysetMod> entries_in_load_order(const playset::Playset& playset);

// The Steam id when not blank, else the id, else "<missing-steam-id>".
std::string project_mod_steam_id_text(const playset::PlaysetMod& entry);

// The entry's path as given, else the first existing candidate directory; none is not an error.
std::expected<std::optional<std::filesystem::path>, InputResolveError> locate_project_mod(
    const std::filesystem::path& root, const config::Config& config, const playset::PlaysetMod& entry);

// The existing directory that a launcher descriptor's `path` names: itself when absolute, else
// under `data_dir` or its `mod` folder; none when there is none.
std::optional<std::filesystem::path> launcher_path_directory(const std::filesystem::path& data_dir,
                                                             const std::string& path);

// The directory named by the launcher descriptor <data_dir>/mod/ugc_<id>.mod, when it exists.
std::expected<std::optional<std::filesystem::path>, InputResolveError> launcher_descriptor_mod_root(
    const std::filesystem::path& data_dir, std::string_view steam_id);

}  // namespace kelm::input::resolve
