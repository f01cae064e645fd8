#pragma once
// Removal of a runtime layer: the layer links into the real installation, so removal must
// never reach through a link.

#include <filesystem>

namespace kelm_runner {

// Removes `path` as a tree. A link met anywhere is removed as a link and never followed;
// a directory is emptied, through descriptors opened without following links, then removed.
// Every failure is ignored and the removal goes on with the next entry.
void remove_tree(const std::filesystem::path& path);

}  // namespace kelm_runner
