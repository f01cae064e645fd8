#pragma once
// Which game paths hold text: the merge treats an overlap of any other file as binary.

#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::output {

// The extension, lower-cased in ASCII, is one of txt, lua, yml, csv, gui, gfx, mod, yaml,
// json or asset.
bool has_text_extension(model::game_path::GamePath path);

}  // namespace kelm::merge::output
