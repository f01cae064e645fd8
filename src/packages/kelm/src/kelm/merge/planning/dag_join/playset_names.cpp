/*
 * Answers whether a definition name is also loaded from another file of the same folder. The first
 * question about a folder builds its index: the loaded copy of each path is picked, and the path
 * is listed under the names that copy defines. A query then looks for a listed path other than the
 * asking one. An index is kept for the life of the object, so later changes to the inventory do
 * not show in it.
 */
#include "kelm/merge/planning/dag_join/playset_names.h"

#include <algorithm>
#include <array>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::planning::dag_join {
namespace {

constexpr std::array<std::string_view, 3> kSharedNameFolders = {"events", "decisions", "missions"};

// The folder whose names `path` shares, if it is one of them.
std::string_view shared_folder(std::string_view path) {
  // The slash test lets "events/a.txt" match but not "events_old/a.txt". The result points at the
  // constant, not into `path`.
  for (const std::string_view folder : kSharedNameFolders)
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') return folder;
  return {};
}

}  // namespace

struct PlaysetNames::Folder {
  std::map<std::string, std::vector<std::string>, std::less<>> files_of;  // name to the loaded files defining it
};

// The inventory and the mod DAG are kept by reference and must outlive this object.
PlaysetNames::PlaysetNames(const input::resolve::InputInventory& inventory, const dag::ModDag& mod_dag,
                           dag::ReplacePathPolicy replace_policy)
    : inventory_(inventory), mod_dag_(mod_dag), replace_policy_(std::move(replace_policy)) {}

// Defined here because the map of unique_ptr<Folder> can only be destroyed where Folder is a
// complete type.
PlaysetNames::~PlaysetNames() = default;

const input::resolve::InventoryContributor* PlaysetNames::loaded_copy(
    const std::string& path, const std::vector<input::resolve::InventoryContributor>& records) const {
  // The copy a per-path unit loads: its DAG's last node, else the base game's.
  std::vector<dag::PathContributor> contributors;
  for (const auto& record : records)
    if (!record.is_merge_base) contributors.push_back({record.contributor, record.precedence, record.is_base_game, false});
  // Overrides shape only the parent links, not the nodes, so an empty list gives the same last
  // node.
  const dag::PathDag path_dag = dag::build_path_dag(mod_dag_, path, contributors, replace_policy_, {});
  const auto loaded = std::ranges::find_if(records, [&](const auto& record) {
    if (record.is_merge_base) return false;
    return path_dag.nodes.empty() ? record.is_base_game : !record.is_base_game && record.contributor == path_dag.nodes.back();
  });
  return loaded == records.end() ? nullptr : &*loaded;
}

const PlaysetNames::Folder& PlaysetNames::folder(std::string_view name) const {
  // Held through the whole read, so threads asking together do not index a folder twice. The
  // returned reference outlives the lock: stored entries are neither removed nor changed.
  const std::lock_guard lock(mutex_);
  if (const auto found = folders_.find(name); found != folders_.end()) return *found->second;
  auto folder = std::make_unique<Folder>();
  const std::string prefix = std::string(name) + "/";
  // Relies on sorted paths: those with the prefix lie together, so the first one without it ends
  // the loop.
  for (auto it = inventory_.documents.lower_bound(prefix); it != inventory_.documents.end() && it->first.starts_with(prefix);
       ++it) {
    const auto& [path, records] = *it;
    const auto* loaded = loaded_copy(path, records);
    if (loaded == nullptr) continue;
    const auto parsed = model::game_path::GamePath::parse(path);
    const auto* family = parsed ? game::eu4::content::families::eu4().family_for_path(*parsed) : nullptr;
    // A tree some unit already read is used as it is; any other is read here and let go.
    const auto held = inventory_.semantic_snapshot_inputs.cached_ast(loaded->contributor, path);
    const auto count = [&](std::span<const Statement> statements) {
      for (const auto& [definition, times] : definition_counts(family, statements)) folder->files_of[definition].push_back(path);
    };
    if (held && *held) count((**held)->ast.statements);
    else count(game::eu4::script::parse_script_file(loaded->contributor, loaded->root, path).ast.statements);
  }
  return *folders_.emplace(std::string(name), std::move(folder)).first->second;
}

bool PlaysetNames::loads_elsewhere(std::string_view path, std::string_view name) const {
  const std::string_view shared = shared_folder(path);
  if (shared.empty()) return false;
  const auto& files = folder(shared).files_of;
  const auto found = files.find(name);
  return found != files.end() && std::ranges::any_of(found->second, [&](const std::string& file) { return file != path; });
}

LoadedElsewhere PlaysetNames::for_path(std::string_view path) const {
  if (shared_folder(path).empty()) return {};
  // The path is copied into the callback but the object is not, so the callback must not outlive
  // it. No folder is read until the callback is called.
  return [this, path = std::string(path)](std::string_view name) { return loads_elsewhere(path, name); };
}

}  // namespace kelm::merge::planning::dag_join
