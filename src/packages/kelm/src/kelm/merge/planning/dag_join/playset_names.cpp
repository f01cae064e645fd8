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
  for (const std::string_view folder : kSharedNameFolders)
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') return folder;
  return {};
}

bool covers(std::string_view directory, std::string_view path) {
  return path.starts_with(directory) && (path.size() == directory.size() || path[directory.size()] == '/');
}

bool honours(const dag::ReplacePathPolicy& policy, const std::string& mod) {
  if (std::holds_alternative<dag::ReplacePathPolicy::IgnoreAll>(policy.rule)) return false;
  if (const auto* ignore = std::get_if<dag::ReplacePathPolicy::IgnoreFor>(&policy.rule)) return !ignore->mods.contains(mod);
  return true;
}

}  // namespace

struct PlaysetNames::Folder {
  std::map<std::string, std::vector<std::string>, std::less<>> files_of;  // name to the loaded files defining it
};

PlaysetNames::PlaysetNames(const input::resolve::InputInventory& inventory, const dag::ModDag& mod_dag,
                           dag::ReplacePathPolicy replace_policy)
    : inventory_(inventory), mod_dag_(mod_dag), replace_policy_(std::move(replace_policy)) {
  for (const auto& [path, records] : inventory.documents)
    for (const auto& record : records)
      if (!record.is_base_game && !record.is_merge_base) precedence_.try_emplace(record.contributor, record.precedence);
}

PlaysetNames::~PlaysetNames() = default;

const PlaysetNames::Folder& PlaysetNames::folder(std::string_view name) const {
  const std::lock_guard lock(mutex_);
  if (const auto found = folders_.find(name); found != folders_.end()) return *found->second;
  auto folder = std::make_unique<Folder>();
  // Files below a covering replace_path load only from that mod on.
  const auto hidden_below = [&](std::string_view path) {
    std::uint64_t below = 0;
    for (const auto& [mod, precedence] : precedence_)
      if (honours(replace_policy_, mod) &&
          std::ranges::any_of(mod_dag_.replace_paths_of(mod), [&](const auto& dir) { return covers(dir.as_str(), path); }))
        below = std::max(below, precedence);
    return below;
  };
  const std::string prefix = std::string(name) + "/";
  for (auto it = inventory_.documents.lower_bound(prefix); it != inventory_.documents.end() && it->first.starts_with(prefix);
       ++it) {
    const auto& [path, records] = *it;
    const std::uint64_t below = hidden_below(path);
    const input::resolve::InventoryContributor* loaded = nullptr;
    for (const auto& record : records)
      if (!record.is_merge_base && record.precedence >= below && (loaded == nullptr || record.precedence >= loaded->precedence))
        loaded = &record;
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
  return [this, path = std::string(path)](std::string_view name) { return loads_elsewhere(path, name); };
}

}  // namespace kelm::merge::planning::dag_join
