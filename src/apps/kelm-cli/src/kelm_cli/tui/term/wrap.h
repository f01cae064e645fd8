#pragma once
// Lines of styled text cut into screen rows of a given width.

#include <cstdint>
#include <vector>

#include "kelm_cli/tui/term/glyphs.h"
#include "kelm_cli/tui/term/style.h"
#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::term {

struct StyledGlyph {
  Glyph glyph;
  Style style;
};

struct Row {
  std::vector<StyledGlyph> glyphs;
  Alignment alignment = Alignment::left;
};

std::vector<StyledGlyph> styled_glyphs(const Line& line);

// A row breaks after the last blank that fits; a word longer than the width is cut. Nothing is
// trimmed: leading blanks stay, and the blanks at which a full row breaks hang past its end,
// where they are not drawn. An empty line is one empty row.
std::vector<Row> wrap_line(const Line& line, std::uint16_t width);

}  // namespace kelm_cli::tui::term
