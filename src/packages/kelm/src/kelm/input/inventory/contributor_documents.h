#pragma once
// Who provides each game path of an input: the base game, then the mods in load order, and for
// a path the base game lacks but several mods provide, a copy of the earliest mod's entry that
// serves as the common base of the others.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/input/resolve/input_inventory.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::input::inventory {

// The installed base snapshot with the game root it describes.
struct BaseGame {
  const game::eu4::base::snapshot::BaseAnalysisSnapshot* snapshot = nullptr;
  std::filesystem::path root;
};

// The contributors of every path: the base game's entries (precedence 0, only paths in
// `closure` when there is one) when `base` is given, then each mod with a root, numbered upwards
// from 1 (from 0 without a base game). `snapshots` and `workshop_keys` run parallel to `mods`
// (a shorter key list leaves the later mods without a key).
[[nodiscard]] resolve::InventoryDocuments build_documents(
    const std::vector<resolve::ResolvedMod>& mods,
    const std::vector<std::optional<mod_snapshot::ModSemanticSnapshot>>& snapshots,
    const std::vector<std::optional<std::string>>& workshop_keys, const std::optional<BaseGame>& base,
    const std::optional<std::set<std::string>>& closure);

// True when the path has no base-game (or merge-base) entry and at least two mod entries.
[[nodiscard]] bool needs_merge_base(const std::vector<resolve::InventoryContributor>& entries);

// In front of every path that needs a merge base, a copy of its earliest mod entry (lowest
// precedence, then smallest contributor text) with precedence 0, marked as the merge base.
void insert_merge_base_copies(resolve::InventoryDocuments& documents);

}  // namespace kelm::input::inventory
