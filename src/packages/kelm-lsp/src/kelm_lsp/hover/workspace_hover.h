#pragma once
// What the workspace knows of the word under the cursor, for the hover where the rules have no
// text for it: the scripted effect or trigger a key calls, the event an id names and the
// modifier an effect or trigger names, with where each is defined.

#include "kelm_lsp/hover/compute_hover.h"

#include <optional>

namespace kelm_lsp {

// None without an indexed snapshot, away from a word, or for a word the index defines nowhere.
std::optional<HoverAnswer> workspace_hover(const HoverInputs& inputs);

}  // namespace kelm_lsp
