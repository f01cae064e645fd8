#pragma once
// The first input stage's result: the ordered, located and verified mods with the game
// installation and base snapshot that analysis will use.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelm/input/base_game_data.h"
#include "kelm/input/file_filter/file_filter.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/input/resolve/product_input_manifest.h"
#include "kelm/playset/playset.h"

namespace kelm::input::resolve {

struct ResolvedInput {
  std::optional<std::set<std::string>> retained_semantic_paths;
  std::filesystem::path source_path;
  playset::Playset playset;  // as loaded, disabled entries included
  std::vector<ResolvedMod> mods;
  file_filter::FileFilter file_filter;
  std::vector<std::optional<std::string>> workshop_snapshot_keys;  // one per mod
  std::optional<std::filesystem::path> game_root;
  std::optional<std::string> game_version;
  std::optional<InstalledBaseSnapshotIdentity> base_snapshot;
  std::optional<std::string> base_identity_text;
  std::optional<merge::product_input::ProductInputManifest> product_input_manifest;
  bool exact_base_lease = false;
};

}  // namespace kelm::input::resolve
