#pragma once
// The first input stage of every analysing command: the input file read, the enabled mods
// ordered, located and checked against their Workshop installation, the game root, version and
// base snapshot settled. Reads only.

#include <expected>
#include <set>
#include <string>

#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/input/resolve/resolved_input.h"

namespace kelm::input::resolve {

inline constexpr std::string_view kInputResolveLogTarget = "kelm::input::resolve";

std::expected<ResolvedInput, InputResolveError> resolve_input(
    const request::InputRequest& request, bool resolve_game_base,
    const std::set<std::string>* retained_semantic_paths = nullptr,
    const BaseGameData& base_data = default_base_game_data());

// The content filter with the extra ignore globs; when one does not compile, a warning and the
// filter without extra globs.
file_filter::FileFilter content_filter_or_fallback(const std::vector<std::string>& extra_ignore_patterns);

// What to do when the game base was asked for and no base data is installed for its version.
std::string missing_base_data_message(std::string_view game_version, const std::filesystem::path& game_root);

// "sha256:{digest}"
std::string base_snapshot_identity_text(const InstalledBaseSnapshotIdentity& identity);

// The manifest over (label, Workshop identity) of every mod in order; none when a mod has no
// Workshop identity.
std::optional<merge::product_input::ProductInputManifest> product_input_manifest_for(
    const std::vector<ResolvedMod>& mods);

}  // namespace kelm::input::resolve
