#pragma once
// The dependencies that enabled mods declare on other enabled mods of the same playset.

#include <span>
#include <utility>
#include <vector>

#include "kelm/playset/resolved_mod.h"

namespace kelm::playset::dependency {

using DeclaredDependency = std::pair<const input::resolve::ResolvedMod*, const input::resolve::ResolvedMod*>;

// As (declaring, dependency), in mod order and then declaration order; mods without a loaded
// descriptor declare nothing.
std::vector<DeclaredDependency> declared_dependencies(std::span<const input::resolve::ResolvedMod> mods);

}  // namespace kelm::playset::dependency
