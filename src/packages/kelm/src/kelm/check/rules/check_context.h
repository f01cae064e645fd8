#pragma once
// What the playset rules read: the playset document, the resolved mods in load order and the
// merged semantic index, all borrowed.

#include <filesystem>
#include <span>
#include <string>

#include "kelm/playset/resolved_mod.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/playset/playset_mod.h"

namespace kelm::game::eu4::analysis::rules {

struct CheckContext {
  const std::filesystem::path& playset_path;
  std::span<const playset::PlaysetMod> playset_entries;  // document order
  std::span<const input::resolve::ResolvedMod> mods;     // load order
  const model::semantic::SemanticIndex& index;
};

// The playset's display name, else the descriptor's name (both trimmed, when not empty), else
// the mod id.
std::string mod_display_name(const input::resolve::ResolvedMod& mod);

}  // namespace kelm::game::eu4::analysis::rules
