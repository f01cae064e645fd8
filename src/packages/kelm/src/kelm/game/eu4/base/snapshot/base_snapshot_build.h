#pragma once
// Turns an installed copy of the game into one encoded base snapshot, in seven stages run under
// the observer: detect the version, collect the inventory, discover documents, parse them
// through the parse cache, build the semantic index, materialise the snapshot, encode it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/build_observer.h"
#include "kelm/game/eu4/profile/eu4.h"

namespace kelm::game::eu4::base::snapshot {

struct BuiltBaseSnapshot {
  std::vector<std::uint8_t> snapshot_bytes;
  std::string asset_name;
  std::string sha256;
};

// Lists the loadable files of a game root as game-relative paths, or fails with the walk's
// error text. The data command passes the content walk under its configured file filter.
using GameInventoryFn =
    std::function<std::expected<std::vector<std::string>, std::string>(const std::filesystem::path& game_root)>;

// Every regular file under the game's content roots that is a valid game path, unfiltered: the
// base builds of the benchmarks and tests. `kelm data build` lists the files through the user's
// configured file filter instead.
std::expected<std::vector<std::string>, std::string> walk_game_inventory(const std::filesystem::path& game_root);

std::expected<BuiltBaseSnapshot, std::string> build_base_snapshot_with_observer(
    const profile::Eu4& game, const std::filesystem::path& game_root, const std::optional<std::string>& game_version,
    const GameInventoryFn& inventory, BaseBuildObserver& observer);

}  // namespace kelm::game::eu4::base::snapshot
