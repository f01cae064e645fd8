#pragma once
// Resolves the dependency texts of descriptors ("name" or Workshop id) to a mod of the playset.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kelm/playset/resolved_mod.h"

namespace kelm::playset::dependency {

class ModIdentityIndex {
 public:
  // Later mods replace earlier ones that yield the same key.
  static ModIdentityIndex from_mods(std::span<const input::resolve::ResolvedMod> mods);

  // The playset position of the mod the text names: descriptor names first, then Steam ids;
  // exact comparison after trimming the text.
  std::optional<std::size_t> lookup(std::string_view dependency) const;

  std::unordered_map<std::string, std::size_t> by_descriptor_name;
  std::unordered_map<std::string, std::size_t> by_steam_id;
};

}  // namespace kelm::playset::dependency
