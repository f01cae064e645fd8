/*
 * Lists, for each game path, the entries that provide it, and can put a synthetic common base in
 * front where mods alone provide it. build_documents appends base-game entries first and mod
 * entries after them in the order of `mods`, so each path's vector ends up in ascending
 * precedence. insert_merge_base_copies is a separate pass for the finished map, because
 * needs_merge_base has to see all entries of a path. A copy it inserts makes needs_merge_base
 * false for that path, so a second pass changes nothing.
 */
#include "kelm/input/inventory/contributor_documents.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"

namespace kelm::input::inventory {
namespace {

using resolve::InventoryContributor;
using resolve::InventoryDocuments;

void add_base_game(InventoryDocuments& documents, const BaseGame& base,
                   const std::optional<std::set<std::string>>& closure) {
  // The keys are views into the snapshot's documents, so this map must not outlive them. emplace
  // keeps the first record when a path is listed twice.
  std::map<std::string_view, bool> parse_ok;
  for (const auto& document : base.snapshot->documents) parse_ok.emplace(document.path, document.parse_ok);
  const std::string contributor = game::eu4::base::snapshot::base_game_mod_id("eu4");
  for (const std::string& path : base.snapshot->inventory_paths) {
    // No closure admits every path, while an empty closure admits none.
    if (closure && !closure->contains(path)) continue;
    InventoryContributor entry{contributor, base.root, path, std::nullopt, 0, true, false, std::nullopt};
    // A path without a document record keeps an empty parse_ok, which stays distinct from a
    // recorded failure.
    if (auto it = parse_ok.find(path); it != parse_ok.end()) entry.parse_ok = it->second;
    documents[path].push_back(std::move(entry));
  }
}

}  // namespace

InventoryDocuments build_documents(const std::vector<resolve::ResolvedMod>& mods,
                                   const std::vector<std::optional<mod_snapshot::ModSemanticSnapshot>>& snapshots,
                                   const std::vector<std::optional<std::string>>& workshop_keys,
                                   const std::optional<BaseGame>& base,
                                   const std::optional<std::set<std::string>>& closure) {
  InventoryDocuments documents;
  std::uint64_t precedence = 0;
  if (base) {
    add_base_game(documents, *base, closure);
    precedence = 1;
  }
  for (std::size_t i = 0; i < mods.size(); ++i) {
    const resolve::ResolvedMod& mod = mods[i];
    // The skip comes before the increment, so a mod without a root leaves no gap: with a base game
    // and three mods, the second rootless, the others get 1 and 2.
    if (!mod.root) continue;
    const mod_snapshot::ModSemanticSnapshot* snapshot = i < snapshots.size() && snapshots[i] ? &*snapshots[i] : nullptr;
    // The snapshot's own key wins; the workshop key fills in when there is no snapshot or it
    // carries no key.
    std::optional<std::string> key = snapshot ? snapshot->snapshot_key : std::nullopt;
    if (!key && i < workshop_keys.size()) key = workshop_keys[i];
    for (const auto& path : mod.inventory_paths) {
      InventoryContributor entry{mod.steam_id_text, *mod.root, std::string(path.as_str()), key, precedence, false, false,
                                 std::nullopt};
      if (snapshot) {
        if (auto it = snapshot->parse_ok_by_path.find(path); it != snapshot->parse_ok_by_path.end())
          entry.parse_ok = it->second;
      }
      // The entry is moved inside push_back, after operator[] has already used entry.path as the
      // key.
      documents[entry.path].push_back(std::move(entry));
    }
    ++precedence;
  }
  return documents;
}

bool needs_merge_base(const std::vector<InventoryContributor>& entries) {
  std::size_t mod_entries = 0;
  for (const auto& entry : entries) {
    if (entry.is_base_game || entry.is_merge_base) return false;
    ++mod_entries;
  }
  return mod_entries >= 2;
}

void insert_merge_base_copies(InventoryDocuments& documents) {
  for (auto& [path, entries] : documents) {
    if (!needs_merge_base(entries)) continue;
    const auto earliest = std::ranges::min_element(entries, [](const InventoryContributor& a, const InventoryContributor& b) {
      return std::tie(a.precedence, a.contributor) < std::tie(b.precedence, b.contributor);
    });
    // Copied by value, since the insert below may reallocate the vector that `earliest` points
    // into.
    InventoryContributor base = *earliest;
    // Without a base game the first mod also has precedence 0, so is_merge_base is what tells the
    // two apart.
    base.precedence = 0;
    base.is_base_game = false;
    base.is_merge_base = true;
    entries.insert(entries.begin(), std::move(base));
  }
}

}  // namespace kelm::input::inventory
