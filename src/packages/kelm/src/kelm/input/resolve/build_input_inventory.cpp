/*
 * Turns a resolved input into the inventory of documents that later steps work on. The base game's
 * snapshot and the mods' snapshots are loaded in parallel, then descriptors are read and each mod
 * takes over the paths of its snapshot. If only some paths are to be retained, mods and snapshots
 * are narrowed before documents are built from them. Mods and snapshots are matched by index
 * throughout, so neither list may be reordered or shortened alone. The first failing step ends the
 * work with its error, and the input is moved into the result only at the end.
 */
#include "kelm/input/resolve/build_input_inventory.h"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include <utility>

#include "kelm/input/inventory/semantic_snapshot_inputs.h"
#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/input/inventory/contributor_documents.h"
#include "kelm/input/inventory/retained_closure.h"
#include "kelm/input/inventory/semantic_merge_bases.h"
#include "kelm/input/mod_snapshot/load_mod_snapshots.h"
#include "kelm/input/mod_snapshot/parse_mod_documents.h"
#include "kelm/input/mod_snapshot/restore_mod_data.h"
#include "kelm/input/resolve/mod_descriptor_loading.h"
#include "kelm/input/resolve/resolve_input.h"

namespace kelm::input::resolve {
namespace {

using mod_snapshot::ModSemanticSnapshot;
using Snapshots = std::vector<std::optional<ModSemanticSnapshot>>;

// Both values are needed: a game root without a version loads no base snapshot and is not an
// error.
bool wants_base_snapshot(const ResolvedInput& input) { return input.game_version && input.game_root; }

// Refuses a game base resolved with a version but without installed base data.
std::expected<void, InputResolveError> require_base_snapshot(const ResolvedInput& input) {
  if (wants_base_snapshot(input) && !input.base_snapshot)
    return std::unexpected(
        InputResolveError::io(input.source_path, missing_base_data_message(*input.game_version, *input.game_root)));
  return {};
}

// The installed base snapshot, loaded only when the game base was resolved with a version.
std::expected<BaseSnapshotPtr, InputResolveError> load_base_snapshot(const ResolvedInput& input,
                                                                     const BaseGameData& base_data) {
  if (!wants_base_snapshot(input)) return BaseSnapshotPtr();
  // Dereferencing `base_snapshot` relies on require_base_snapshot having passed first.
  auto loaded =
      base_data.load_installed_base_snapshot("eu4", *input.game_version, *input.base_snapshot, input.exact_base_lease);
  if (!loaded) return std::unexpected(InputResolveError::io(input.source_path, std::move(loaded.error())));
  return std::move(*loaded);
}

// Stops at the first descriptor that fails; mods before it are already loaded, those after it are
// untouched.
std::expected<void, InputResolveError> load_descriptors(std::vector<ResolvedMod>& mods) {
  for (ResolvedMod& mod : mods) {
    if (auto loaded = load_mod_descriptor(mod); !loaded) return loaded;
  }
  return {};
}

// The mod's snapshot built again from only `paths`, keeping its key.
std::expected<ModSemanticSnapshot, InputResolveError> rebuild_snapshot(const ResolvedMod& mod,
                                                                      const ModSemanticSnapshot& old,
                                                                      const file_filter::FileFilter& filter) {
  // The mod's paths are already narrowed at this point, so this list is what limits the parse. The
  // mod must have a root.
  std::vector<std::string> files;
  files.reserve(mod.inventory_paths.size());
  for (const auto& path : mod.inventory_paths) files.emplace_back(path.as_str());
  mod_snapshot::ParsedModDocuments parsed = mod_snapshot::parse_mod_documents(mod.steam_id_text, *mod.root, files, filter);
  auto restored = mod_snapshot::restore_mod_data(std::move(parsed.data), parsed.parse_stats,
                                                 parsed.parse_stats.clausewitz.issues, false, old.snapshot_key);
  if (!restored)
    return std::unexpected(InputResolveError::io(
        *mod.root, fmt::format("failed to build retained semantic snapshot for {}: {}", mod.steam_id_text, restored.error())));
  return std::move(*restored);
}

// Narrows every mod to the documents that can influence the retained paths; a mod that lost
// documents gets its snapshot built again from the rest, the others keep theirs as it is.
std::expected<std::set<std::string>, InputResolveError> narrow_to_retained(ResolvedInput& input, Snapshots& snapshots,
                                                                           const BaseSnapshotPtr& base) {
  // These are views into the paths of the mods and the base. They are used up by the closure
  // below, before any path is erased.
  std::vector<std::string_view> candidates;
  for (const ResolvedMod& mod : input.mods)
    for (const auto& path : mod.inventory_paths) candidates.push_back(path.as_str());
  if (base)
    for (const std::string& path : base->inventory_paths) candidates.push_back(path);
  // Computed over all mods and the base together, so a path in one mod can be kept for the sake of
  // a file in another.
  auto closure = inventory::retained_closure(*input.retained_semantic_paths, candidates, input.game_version);
  if (!closure) return std::unexpected(InputResolveError::io(input.source_path, std::move(closure.error())));

  for (std::size_t i = 0; i < input.mods.size(); ++i) {
    ResolvedMod& mod = input.mods[i];
    // Erasing keeps the order of the remaining paths, which the comparison with the snapshot's
    // list relies on.
    std::erase_if(mod.inventory_paths, [&](const auto& path) { return !closure->contains(std::string(path.as_str())); });
    std::optional<ModSemanticSnapshot>& snapshot = snapshots[i];
    // The mod's list was copied from its snapshot earlier, so a difference means that something
    // was erased. With a, b, c in the snapshot and b outside the closure, a, c remains and the
    // snapshot is built again.
    if (!snapshot || mod.inventory_paths == snapshot->inventory_paths) continue;
    // Without a root there are no files to parse again, and the old snapshot still holds dropped
    // documents, so it is discarded.
    if (!mod.root) {
      snapshot.reset();
      continue;
    }
    auto rebuilt = rebuild_snapshot(mod, *snapshot, input.file_filter);
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    snapshot = std::move(*rebuilt);
  }
  return std::move(*closure);
}

}  // namespace

std::expected<InputInventory, InputResolveError> build_input_inventory(ResolvedInput input, const BaseGameData& base_data) {
  // The base game's snapshot and the mods' snapshots share nothing, so they load side by side: a
  // first run then decodes the base game while the mods are parsed. The base game's error comes
  // first, as when one loaded after the other.
  if (auto installed = require_base_snapshot(input); !installed) return std::unexpected(std::move(installed.error()));
  // Each task fills its own optional, so no lock is needed. parallel_invoke returns after both
  // have finished, which makes the dereferences below valid.
  std::optional<std::expected<BaseSnapshotPtr, InputResolveError>> base_loaded;
  std::optional<std::expected<Snapshots, InputResolveError>> mods_loaded;
  tbb::parallel_invoke([&] { base_loaded.emplace(load_base_snapshot(input, base_data)); },
                       [&] { mods_loaded.emplace(mod_snapshot::load_mod_snapshots(input)); });
  // Both tasks have run to their end by now, so this order alone decides which error is reported
  // when both fail.
  if (!*base_loaded) return std::unexpected(std::move(base_loaded->error()));
  if (!*mods_loaded) return std::unexpected(std::move(mods_loaded->error()));
  BaseSnapshotPtr base = std::move(**base_loaded);
  Snapshots snapshots = std::move(**mods_loaded);

  if (auto described = load_descriptors(input.mods); !described) return std::unexpected(std::move(described.error()));
  // A mod without a snapshot keeps the paths it was resolved with. This has to come before
  // narrowing, which compares the two lists.
  for (std::size_t i = 0; i < input.mods.size(); ++i)
    if (snapshots[i]) input.mods[i].inventory_paths = snapshots[i]->inventory_paths;

  // Stays without a value when no retained paths were asked for, which is different from an empty
  // set, where nothing is kept.
  std::optional<std::set<std::string>> closure;
  if (input.retained_semantic_paths) {
    auto narrowed = narrow_to_retained(input, snapshots, base);
    if (!narrowed) return std::unexpected(std::move(narrowed.error()));
    closure = std::move(*narrowed);
  }

  std::optional<inventory::BaseGame> base_game;
  // A loaded base implies that the game root is set, because load_base_snapshot returns a null
  // pointer otherwise.
  if (base) base_game = inventory::BaseGame{base.get(), *input.game_root};
  InventoryDocuments documents =
      inventory::build_documents(input.mods, snapshots, input.workshop_snapshot_keys, base_game, closure);

  std::set<std::string> missing_base_paths;
  // Without a base game or without documents there is nothing to check, and the set of missing
  // paths stays empty.
  if (base_game && !documents.empty()) {
    auto missing = inventory::check_semantic_merge_bases(documents, base_game->root);
    if (!missing) return std::unexpected(std::move(missing.error()));
    missing_base_paths = std::move(*missing);
  }
  // Comes after the check, which therefore sees the documents without these copies.
  inventory::insert_merge_base_copies(documents);

  // Reads the mods, snapshots and base, so it must run before they are moved into the inventory.
  auto semantic_snapshot_inputs =
      check::collect_semantic_snapshot_inputs(input.mods, snapshots, base, input.game_root);
  if (!semantic_snapshot_inputs)
    return std::unexpected(InputResolveError::io(input.source_path, std::move(semantic_snapshot_inputs.error())));

  // From here on nothing can return an error, so the input is never left half moved by a failure.
  InputInventory inventory;
  inventory.retained_semantic_paths = std::move(input.retained_semantic_paths);
  inventory.retained_document_paths = std::move(closure);
  inventory.source_path = std::move(input.source_path);
  inventory.playset = std::move(input.playset);
  inventory.mods = std::move(input.mods);
  inventory.mod_snapshots = std::move(snapshots);
  inventory.game_version = std::move(input.game_version);
  inventory.base_snapshot = std::move(base);
  inventory.base_identity_text = std::move(input.base_identity_text);
  inventory.semantic_snapshot_inputs = std::move(*semantic_snapshot_inputs);
  inventory.documents = std::move(documents);
  inventory.missing_base_paths = std::move(missing_base_paths);
  return inventory;
}

}  // namespace kelm::input::resolve
