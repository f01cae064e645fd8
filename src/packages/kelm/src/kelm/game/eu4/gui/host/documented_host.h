#pragma once
// The base game's windows whose custom buttons the GUI migration can move into decisions, and
// what each binds ROOT to.

#include <optional>
#include <string_view>

#include "kelm/game/eu4/gui/context/gui_kinds.h"

namespace kelm::game::eu4::gui::host {

// The host kind of `window` in the GUI file `file_path`, or none when the pair is not a
// documented host. The path is compared ignoring ASCII case once backslashes are read as
// slashes; the window name must match exactly.
std::optional<context::HostKind> documented_host(std::string_view file_path, std::string_view window);

}  // namespace kelm::game::eu4::gui::host
