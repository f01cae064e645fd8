#pragma once
// Files a mod ships that the game never loads: the operating system's and editors' leftovers
// and version-control files. A merge neither copies nor reviews them.

#include <string_view>

namespace kelm::merge::plan {

// True for a game path any of whose components is hidden (".DS_Store", ".git...", "._x"), whose
// file name ends in "~" or holds "~" before a version-control suffix ("a.txt~HEAD"), is
// "Thumbs.db" or "desktop.ini", or whose extension marks a backup, merge or editor file
// (bak, orig, rej, swp, tmp, patch, diff, psd, xcf). Letter case is ignored.
bool game_never_loads(std::string_view game_path);

}  // namespace kelm::merge::plan
