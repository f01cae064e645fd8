/*
 * Runs the mods of an input through load_or_build_mod_snapshot one by one and gathers the results,
 * so that entry i of the result belongs to mod i.
 */
#include "kelm/input/mod_snapshot/load_mod_snapshots.h"

#include <fmt/format.h>

#include "kelm/input/mod_snapshot/load_or_build.h"

namespace kelm::input::mod_snapshot {

std::expected<std::vector<std::optional<ModSemanticSnapshot>>, resolve::InputResolveError> load_mod_snapshots(
    const resolve::ResolvedInput& input) {
  static const std::optional<std::string> kNoKey;
  std::vector<std::optional<ModSemanticSnapshot>> snapshots;
  snapshots.reserve(input.mods.size());
  for (std::size_t i = 0; i < input.mods.size(); ++i) {
    const resolve::ResolvedMod& mod = input.mods[i];
    // The key list may be shorter than the mod list: with three mods and two keys, the third mod
    // is loaded without a key.
    const auto& key = i < input.workshop_snapshot_keys.size() ? input.workshop_snapshot_keys[i] : kNoKey;
    auto snapshot = load_or_build_mod_snapshot("eu4", mod, input.file_filter, key);
    if (!snapshot) {
      return std::unexpected(resolve::InputResolveError::io(
          mod.root.value_or(input.source_path),
          fmt::format("failed to load semantic snapshot for {}: {}", mod.steam_id_text, snapshot.error())));
    }
    snapshots.push_back(std::move(*snapshot));
  }
  return snapshots;
}

}  // namespace kelm::input::mod_snapshot
