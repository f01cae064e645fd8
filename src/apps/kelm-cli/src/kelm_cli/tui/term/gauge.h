#pragma once
// A bar filled to a ratio with a label centred on it.

#include <optional>

#include "kelm_cli/tui/term/block.h"
#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::term {

struct Gauge {
  double ratio = 0;  // 0 to 1; outside values are clamped
  Line label;
  // The foreground colour fills the done part, the background colour the rest; text over the
  // done part is drawn in the background colour so that it stays readable.
  Style style;
  std::optional<Block> block;

  void render(const Rect& area, Buffer& buffer) const;
};

}  // namespace kelm_cli::tui::term
