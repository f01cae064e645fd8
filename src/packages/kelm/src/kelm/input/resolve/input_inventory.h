#pragma once
// The second input stage's result: every enabled mod with its descriptor and semantic snapshot,
// the installed base snapshot, and for every game path the contributors that provide a file
// there, in load order.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/input/inventory/contributor_file.h"
#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/playset/playset.h"

namespace kelm::game::eu4::base::snapshot {
struct BaseAnalysisSnapshot;
}

namespace kelm::input::resolve {

using BaseSnapshotPtr = std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot>;

// One provider of one game path.
struct InventoryContributor {
  std::string contributor;    // the mod's label, or "__game__eu4" for the base game
  std::filesystem::path root; // the mod's root, or the game root for the base game
  std::string path;           // the game path
  std::optional<std::string> snapshot_key;  // absent for the base game
  std::uint64_t precedence = 0;  // load-order rank: 0 for the base game (or the merge base)
  bool is_base_game = false;
  bool is_merge_base = false;    // the copy standing in for a base file the game does not have
  std::optional<bool> parse_ok;  // as the snapshot recorded it; absent when it has no flag

  friend bool operator==(const InventoryContributor&, const InventoryContributor&) = default;
};

// Game path to its providers: the base game (or the merge-base copy) first, then the mods in
// precedence order.
using InventoryDocuments = std::map<std::string, std::vector<InventoryContributor>>;

struct InputInventory {
  std::optional<std::set<std::string>> retained_semantic_paths;
  // The documents that can influence the retained paths; present exactly when they are.
  std::optional<std::set<std::string>> retained_document_paths;
  std::filesystem::path source_path;
  playset::Playset playset;
  // Descriptor, descriptor error and inventory paths filled.
  std::vector<ResolvedMod> mods;
  // One per mod, same order; absent for a mod without root.
  std::vector<std::optional<mod_snapshot::ModSemanticSnapshot>> mod_snapshots;
  std::optional<std::string> game_version;
  // Loaded only when the game base was resolved; null otherwise.
  BaseSnapshotPtr base_snapshot;
  std::optional<std::string> base_identity_text;
  // The syntax trees of the contributors' script files, keyed by contributor and game path.
  check::runtime::VerifiedAstStore semantic_snapshot_inputs;
  InventoryDocuments documents;
  // Paths that need a semantic merge base which the game installation does not have.
  std::set<std::string> missing_base_paths;
};

// The record the syntax-tree store verifies a contributor's file against (the file's location
// is the path joined onto the contributor's root).
inventory::ContributorFile contributor_file(const InventoryContributor& entry);

}  // namespace kelm::input::resolve
