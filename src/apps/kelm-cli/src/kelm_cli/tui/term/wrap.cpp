/*
 * Flattens a line's spans into one glyph sequence, each glyph carrying its span's style, then cuts
 * that sequence greedily into rows. Each row starts where the previous one ended, so no glyph is
 * lost or repeated.
 */
#include "kelm_cli/tui/term/wrap.h"

namespace kelm_cli::tui::term {

std::vector<StyledGlyph> styled_glyphs(const Line& line) {
  std::vector<StyledGlyph> out;
  for (const Span& span : line.spans)
    for (Glyph& g : glyphs(span.text)) out.push_back(StyledGlyph{std::move(g), span.style});
  return out;
}

std::vector<Row> wrap_line(const Line& line, std::uint16_t width) {
  const std::vector<StyledGlyph> all = styled_glyphs(line);
  std::vector<Row> rows;
  std::size_t start = 0;
  do {
    // The longest run from `start` that fits, at least one glyph so that every row advances.
    std::size_t end = start;
    unsigned used = 0;
    while (end < all.size() && (used + all[end].glyph.width <= width || end == start)) used += all[end++].glyph.width;
    std::size_t next = end;
    if (end < all.size()) {
      if (all[end].glyph.is_blank()) {
        while (next < all.size() && all[next].glyph.is_blank()) ++next;
      } else {
        // With width 5, "ab cdef" first takes "ab cd"; stepping back to the blank gives the rows
        // "ab " and "cdef". If no blank is found, end and next keep their values and the word is
        // cut.
        for (std::size_t i = end; i > start; --i)
          if (all[i - 1].glyph.is_blank()) {
            end = next = i;
            break;
          }
      }
    }
    rows.push_back(Row{std::vector<StyledGlyph>(all.begin() + static_cast<std::ptrdiff_t>(start),
                                                all.begin() + static_cast<std::ptrdiff_t>(next)),
                       line.alignment});
    start = next;
  } while (start < all.size());
  return rows;
}

}  // namespace kelm_cli::tui::term
