#pragma once
// Lighter views of an input than full resolution: a summary of the enabled mods, the
// directories an editor indexes, and the manifest of the Workshop items that make up a
// product. None checks the game base.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/input/base_game_data.h"
#include "kelm/input/request/input_request.h"
#include "kelm/input/resolve/input_resolve_error.h"
#include "kelm/input/resolve/product_input_manifest.h"

namespace kelm::input::resolve {

struct ModSummary {
  std::string label;
  std::optional<std::string> name;
  std::optional<std::string> steam_id;
  std::optional<std::filesystem::path> root;
  std::optional<std::string> descriptor_error;
};

struct InputSummary {
  std::filesystem::path source_path;
  std::vector<ModSummary> mods;
  std::optional<std::filesystem::path> game_root;
};

struct InputTarget {
  std::filesystem::path path;
  std::optional<std::string> label;  // absent for the game root
  bool is_mod = false;
};

// Mods that were not found have no root; that is no error here.
std::expected<InputSummary, InputResolveError> resolve_input_summary(
    const request::InputRequest& request, const BaseGameData& base_data = default_base_game_data());

// The game root first (when asked for and present), then every mod directory that exists.
std::expected<std::vector<InputTarget>, InputResolveError> resolve_input_targets(
    const request::InputRequest& request, bool include_game, const BaseGameData& base_data = default_base_game_data());

// Every enabled entry must carry a Workshop identity that its installation still matches.
std::expected<merge::product_input::ProductInputManifest, InputResolveError> resolve_product_input_manifest(
    const request::InputRequest& request);

}  // namespace kelm::input::resolve
