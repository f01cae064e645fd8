#pragma once
// How the runtime layer mirrors one entry of the game's root.

#include <string_view>

namespace kelm_runner::layout {

enum class EntryTreatment { Copy, Link, LeaveOut };

// Decided from the name in ASCII lower case, first rule first: this program's own directories
// and markers and "plugins" are left out, as are proxy loader DLLs (the host brings its own
// loader); directories are linked; the game's user-directory file, console history and the
// checksum patcher are left out; anything else is copied.
EntryTreatment classify_entry(std::string_view name, bool is_directory);

}  // namespace kelm_runner::layout
