#pragma once
// The merged mod's `descriptor.mod`: what makes the output a mod the game launcher loads.

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::merge::output {

// The game version a merged mod declares: the lowest "major.minor" that the enabled mods declare
// as their `supported_version`, or the base game's when none declares one it can read; written
// "{major}.{minor}.*". None when neither is known.
std::optional<std::string> merged_supported_version(const std::vector<input::resolve::ResolvedMod>& mods,
                                                    const std::optional<std::string>& game_version);

// The descriptor's text: `name`, `supported_version` when known and one `replace_path` per
// replaced directory in ascending order. Nothing in it names a place on the user's machine, so
// the merged mod can be shared as it is; the launcher stub is what points the launcher at it.
// Fails, naming the culprit, when a replaced directory holds a double quote or a line break
// (either would end the quoted value early and let the rest be read as keys).
std::expected<std::string, error::MergeError> merged_descriptor_text(
    std::string_view playset_name, const std::optional<std::string>& supported_version,
    const std::set<std::string>& replaced_directories);

// Writes that text to `descriptor_file`; on a refusal nothing is written.
std::expected<void, error::MergeError> write_merged_descriptor(std::string_view playset_name,
                                                               const std::optional<std::string>& supported_version,
                                                               const std::set<std::string>& replaced_directories,
                                                               const std::filesystem::path& descriptor_file);

}  // namespace kelm::merge::output
