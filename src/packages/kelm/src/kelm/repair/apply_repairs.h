#pragma once
// Writing a repair plan: over the mods' own files after backing each up, or into a patch mod;
// and putting backed-up files back.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/repair/repair_plan.h"

namespace kelm::repair {

struct InPlaceRepair {
  std::size_t written = 0;
  std::filesystem::path backup_dir;
};

struct RestoreReport {
  std::vector<std::filesystem::path> restored;
  std::vector<std::filesystem::path> left;  // no longer holding the repaired bytes
  // Set when the manifest's relative paths were taken from this (the current) directory.
  std::optional<std::filesystem::path> relative_to;
};

// Fails with "{source} changed since the repairs were planned; plan them again" for a file
// whose bytes are not those planned on.
std::expected<void, RepairError> verify_unchanged(std::span<const FileRepair> files);

// Backs every file up under the data root's "repair-backups/{milliseconds}" with a manifest,
// flushed, then replaces each source by its repaired bytes (temporary file and rename). The
// manifest records each source and its mod root as canonical absolute paths.
std::expected<InPlaceRepair, RepairError> repair_in_place(std::span<const FileRepair> files);

// The files into `dir`, which must be missing or empty, at their game paths, with a descriptor.
std::expected<void, RepairError> write_patch_mod(std::span<const FileRepair> files, const std::filesystem::path& dir,
                                                 std::string_view name);

// Puts the backed-up bytes back into each file that still holds the repaired bytes. Every
// manifest entry is checked before anything is written. Sources are absolute; a relative one
// lies under the entry's recorded mod root, or, without one, is taken from the current
// directory only when that holds the file.
std::expected<RestoreReport, RepairError> restore_backup(const std::filesystem::path& backup_dir);

// Whether the path lies in Steam Workshop content ("workshop" followed by "content").
bool is_workshop_item(const std::filesystem::path& path);

}  // namespace kelm::repair
