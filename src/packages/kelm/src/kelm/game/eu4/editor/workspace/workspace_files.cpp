/*
 * Keeps a two-level hash table, mod id first and game path second, in which insert reports a clash
 * instead of overwriting and get only reads.
 */
#include "kelm/game/eu4/editor/workspace/workspace_files.h"

#include <fmt/format.h>

namespace kelm::game::eu4::editor::workspace {

std::string WorkspaceFileConflict::display() const {
  return fmt::format("{} of {} is both {} and {}", relative_path.as_str(), mod_id, existing_path.string(),
                     new_path.string());
}

std::expected<void, WorkspaceFileConflict> WorkspaceFiles::insert(std::string_view mod_id,
                                                                  model::game_path::GamePathBuf relative_path,
                                                                  std::filesystem::path path) {
  auto mod = mods_.find(mod_id);
  if (mod == mods_.end()) mod = mods_.emplace(std::string(mod_id), Inner{}).first;
  // try_emplace leaves a present entry as it is. The new Entry takes a copy of path, so path is
  // still intact for the comparison and the move below.
  const auto [entry, inserted] = mod->second.try_emplace(std::string(relative_path.as_str()), Entry{relative_path, path});
  // path's == compares component by component, so "a//b" and "a/b" are one file.
  if (inserted || entry->second.path == path) return {};
  return std::unexpected(
      WorkspaceFileConflict{std::string(mod_id), entry->second.relative_path, entry->second.path, std::move(path)});
}

// The pointer refers to the stored entry and survives later insertions, because rehashing an
// unordered_map does not move its elements.
const std::filesystem::path* WorkspaceFiles::get(std::string_view mod_id, std::string_view relative_path) const {
  const auto mod = mods_.find(mod_id);
  if (mod == mods_.end()) return nullptr;
  const auto entry = mod->second.find(relative_path);
  return entry == mod->second.end() ? nullptr : &entry->second.path;
}

}  // namespace kelm::game::eu4::editor::workspace
