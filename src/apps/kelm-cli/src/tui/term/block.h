#pragma once
// A bordered box with a title on its top border; the widgets draw inside it.

#include <string_view>

#include "tui/term/buffer.h"
#include "tui/term/rect.h"
#include "tui/term/style.h"
#include "tui/term/text.h"

namespace kelm_cli::tui::term {

struct BorderSet {
  std::string_view top_left, top_right, bottom_left, bottom_right, vertical, horizontal;
};

namespace border_sets {
inline constexpr BorderSet plain{"┌", "┐", "└", "┘", "│", "─"};
inline constexpr BorderSet rounded{"╭", "╮", "╰", "╯", "│", "─"};
inline constexpr BorderSet thick{"┏", "┓", "┗", "┛", "┃", "━"};
}  // namespace border_sets

struct Block {
  BorderSet borders = border_sets::plain;
  Style border_style;
  Line title;   // drawn on the top border from the second column, cut at the corner
  Style style;  // laid over the whole box first

  // The area inside the borders.
  Rect inner(const Rect& area) const { return area.inner(1); }
  void render(const Rect& area, Buffer& buffer) const;
};

}  // namespace kelm_cli::tui::term
