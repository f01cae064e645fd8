#pragma once
// Which mod of a playset a dependency text names: a descriptor name first, then a Steam id or
// the mod's id.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "input/resolve/resolved_mod.h"

namespace kelm::playset::dependency {

class ModIdentityIndex {
 public:
  // Built in playset order; a later mod with the same key replaces an earlier one.
  static ModIdentityIndex from_mods(std::span<const input::resolve::ResolvedMod> mods);

  // The position of the mod `text` names (trimmed, exact); none for a blank text.
  std::optional<std::size_t> lookup(std::string_view text) const;

 private:
  std::unordered_map<std::string, std::size_t> by_descriptor_name_;
  std::unordered_map<std::string, std::size_t> by_steam_id_;
};

}  // namespace kelm::playset::dependency
