#pragma once
// Builds the syntax-tree store of an input: the base game's parsed scripts, checked in its
// snapshot and each decoded on first request, and one snapshot-bound entry per script file of
// each loaded mod snapshot.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/input/mod_snapshot/mod_semantic_snapshot.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::game::eu4::base::snapshot {
struct BaseAnalysisSnapshot;
}

namespace kelm::check {

inline constexpr std::string_view kInputScriptsLogTarget = "kelm::input::scripts";

// `snapshots` holds one entry per mod, in the same order (mods past its end have none). Base
// trees that cannot be decoded only cost a warning; a mod file bound twice fails the build.
std::expected<runtime::VerifiedAstStore, std::string> collect_semantic_snapshot_inputs(
    std::span<const input::resolve::ResolvedMod> mods,
    std::span<const std::optional<input::mod_snapshot::ModSemanticSnapshot>> snapshots,
    std::shared_ptr<const game::eu4::base::snapshot::BaseAnalysisSnapshot> base_snapshot,
    const std::optional<std::filesystem::path>& game_root);

}  // namespace kelm::check
