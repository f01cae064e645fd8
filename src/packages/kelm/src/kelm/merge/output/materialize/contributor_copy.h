#pragma once
// Staging the winning contributor's file of a copied or overlaid path: its reviewed
// replacement, its recorded repairs re-applied in its own encoding, or the file itself, cloned
// copy-on-write where the file system can.

#include <expected>
#include <filesystem>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/plan/merge_plan.h"
#include "kelm/model/semantic/parse_issue.h"

namespace kelm::merge::output {

// The absolute source file of the entry's winner, as the inventory records it.
std::expected<std::filesystem::path, error::MergeError> contributor_inventory_entry(
    const input::resolve::InputInventory& inventory, const model::merge::MergePlanEntry& entry);

// The parse issues the mod's snapshot recorded for its file at `game_path`.
std::vector<const model::semantic::ParseIssue*> recorded_repairs(const input::resolve::InputInventory& inventory,
                                                                 std::string_view mod_id,
                                                                 std::string_view game_path);

// Writes the winner's file to the staging root joined with the entry's output path; true when
// it was cloned copy-on-write.
std::expected<bool, error::MergeError> copy_contributor_file(const input::resolve::InputInventory& inventory,
                                                             const model::merge::MergePlanEntry& entry,
                                                             const std::filesystem::path& staging_root);

// Writes the winner's file as it lies in the mod, without replacement or repair: what the
// playset itself loads there. True when it was cloned copy-on-write.
std::expected<bool, error::MergeError> copy_original_file(const input::resolve::InputInventory& inventory,
                                                          const model::merge::MergePlanEntry& entry,
                                                          const std::filesystem::path& staging_root);

}  // namespace kelm::merge::output
