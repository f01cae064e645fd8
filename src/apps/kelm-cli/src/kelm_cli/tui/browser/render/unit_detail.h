#pragma once
// The Review view's Detail panel for one merge unit: what it is, what the base game holds at it,
// which mods contribute in which order, what it writes, and its notes. The same lines, as plain
// text, are what the copy key takes while the panel has the focus.

#include "kelm/merge/review/review_unit.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::browser::render {

term::Text unit_detail(const kelm::merge::review::ReviewUnit& unit);

}  // namespace kelm_cli::tui::browser::render
