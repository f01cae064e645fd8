#pragma once
// "unfollowable-link": a symbolic link in a mod folder that leads nowhere (a loop, or a target
// that is gone). File discovery passes links over, so without this finding the file it was meant
// to be is silently missing from the check and from the game.

#include <span>
#include <vector>

#include "kelm/model/analysis/finding.h"
#include "kelm/playset/resolved_mod.h"

namespace kelm::check {

// One finding per such link in the enabled mods' folders, in mod order and path order.
std::vector<model::analysis::Finding> unfollowable_link_findings(std::span<const input::resolve::ResolvedMod> mods);

}  // namespace kelm::check
