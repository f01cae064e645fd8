#pragma once
// Missions as the index holds them: a mission file's top-level blocks are its series and the
// blocks inside a series (other than its potential blocks) are its missions; missions name each
// other in `required_missions` lists and in `mission_completed` and `complete_mission` values.

#include "kelm/model/semantic/semantic_index.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kelm_lsp {

bool is_mission_file(std::string_view game_path);

enum class MissionLevel { Series, Mission };

// The level of a block scope of a mission file; none for every other scope.
std::optional<MissionLevel> mission_level(const kelm::model::semantic::SemanticIndex& index,
                                          const kelm::model::semantic::ScopeNode& scope);

// The scopes of the missions named `name`, in index order.
std::vector<const kelm::model::semantic::ScopeNode*> mission_definitions(
    const kelm::model::semantic::SemanticIndex& index, std::string_view name);

// Keys whose value (a scalar, or each word of a list) names a mission.
bool is_mission_reference_key(std::string_view key);

// The key of the innermost block that holds byte `offset` of `text` (`key = { ... }`), none at
// the top level or for an unkeyed block. Braces inside comments are not told apart.
std::optional<std::string_view> enclosing_block_key(std::string_view text, std::size_t offset);

// Where `name` stands as a word of a `required_missions` list in `text`: byte offsets.
std::vector<std::size_t> required_mission_sites(std::string_view text, std::string_view name);

}  // namespace kelm_lsp
