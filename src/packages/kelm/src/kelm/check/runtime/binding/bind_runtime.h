#pragma once
// Binds a resolved input's inventory into its runtime overlap state: the merged index, each
// definition's statement from the verified syntax trees, precedences, overlap statuses, winners,
// dependency relations and the definitions of each scope. Failures are plain texts.

#include <expected>
#include <string>

#include "kelm/check/runtime/runtime_overlap_state.h"
#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/input_inventory.h"

namespace kelm::check::runtime::binding {

// "__game__eu4"
std::string base_contributor_id();

// The base game's index (when the inventory holds a base snapshot) followed by each enabled
// mod's loaded index in load order.
model::semantic::SemanticIndex merged_runtime_index(const input::resolve::InputInventory& inventory);

std::expected<RuntimeOverlapState, std::string> bind_runtime(const input::resolve::InputInventory& inventory);

// The same over an index that the caller already merged as `merged_runtime_index` does.
std::expected<RuntimeOverlapState, std::string> bind_runtime_with_index(
    const input::resolve::InputInventory& inventory, model::semantic::SemanticIndex index);

// Resolves the request and builds its inventory first. A failure that is not about reading the
// input file itself gives its message; the input file's own failure gives
// "failed to parse Playset JSON".
std::expected<RuntimeOverlapState, std::string> bind_playset_json(
    const input::request::InputRequest& request, bool include_game_base,
    const input::BaseGameData& base_data = input::default_base_game_data());

}  // namespace kelm::check::runtime::binding
