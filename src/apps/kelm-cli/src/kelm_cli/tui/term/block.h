#pragma once
// A bordered box with a title on its top border; the widgets draw inside it.

#include <optional>
#include <string_view>

#include "kelm_cli/tui/term/buffer.h"
#include "kelm_cli/tui/term/rect.h"
#include "kelm_cli/tui/term/style.h"
#include "kelm_cli/tui/term/text.h"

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

// What every widget does first: lays its base style over the area (clipped to the buffer),
// draws its block when it has one, and answers the area left for its content.
Rect widget_content_area(const Rect& area, Buffer& buffer, const Style& style, const std::optional<Block>& block);

}  // namespace kelm_cli::tui::term
