#pragma once
// Copies a mod's tree for simplify: directories and regular files only. Links are neither
// followed nor copied, so a link inside the mod cannot pull outside files into the copy.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kelm::merge::simplify {

// Copies everything under `root` into `dest` (which exists), files as clones where the file
// system shares extents. Entries the walk cannot read are skipped; a failure to create or copy
// is returned. Gives the number of files copied.
std::expected<std::uint64_t, std::string> copy_mod_tree(const std::filesystem::path& root,
                                                        const std::filesystem::path& dest);

}  // namespace kelm::merge::simplify
