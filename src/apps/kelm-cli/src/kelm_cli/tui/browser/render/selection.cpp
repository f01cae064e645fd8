/*
 * Turns a drag between two corners into cells in reading order, and those cells into text read
 * from the drawn buffer. `selected_text` clips the area to the buffer, lets `selection_cells` list
 * the cells, gathers their symbols by row, then trims each row and finally the empty lines around
 * the whole. Nothing is kept between calls, so the text is whatever the given buffer shows at that
 * time.
 */
#include "kelm_cli/tui/browser/render/selection.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "kelm_cli/tui/term/glyphs.h"

namespace kelm_cli::tui::browser::render {
namespace {

// x + extent - 1, kept between 0 and 65535.
std::uint16_t selection_last_cell(std::uint16_t x, std::uint16_t extent) {
  // Computed in a signed type, so that position 0 with extent 0 gives -1 and is clamped to 0
  // instead of wrapping.
  const long last = static_cast<long>(x) + static_cast<long>(extent) - 1;
  return static_cast<std::uint16_t>(std::clamp(last, 0L, 65535L));
}

// The blank and the light, heavy and rounded border glyphs of the browser's panels.
constexpr std::array<std::string_view, 13> kSelectionTrimmed = {" ", "─", "━", "│", "┃", "┏", "┓", "┗",
                                                                "┛", "╭", "╮", "╯", "╰"};

// The length of the trimmed glyph the line begins (or ends) with; 0 for none.
std::size_t selection_trim_at(std::string_view line, bool at_end) {
  // The result is in bytes, as the callers cut by bytes: "─" gives 3, a blank 1.
  for (const std::string_view glyph : kSelectionTrimmed) {
    if (at_end ? line.ends_with(glyph) : line.starts_with(glyph)) return glyph.size();
  }
  return 0;
}

// Removes one glyph per pass, so mixed runs such as "│ " go too; the same glyphs inside the text
// stay. A row of nothing but borders and blanks ends up empty, which stops both loops.
std::string_view trimmed_selection_line(std::string_view line) {
  while (const std::size_t n = selection_trim_at(line, false)) line.remove_prefix(n);
  while (const std::size_t n = selection_trim_at(line, true)) line.remove_suffix(n);
  return line;
}

// The text of each selected row, wide glyphs once.
std::vector<std::string> selected_rows(const std::vector<ScreenCell>& cells, const term::Buffer& buffer) {
  std::vector<std::string> rows;
  std::size_t skip = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const ScreenCell cell = cells[i];
    // Relies on the cells of a row standing together, as `selection_cells` lists them.
    const bool new_row = i == 0 || cells[i - 1].row != cell.row;
    if (new_row) {
      rows.emplace_back();
      // A wide glyph at the end of a row must not swallow the first cell of the next.
      skip = 0;
    } else if (skip > 0) {
      --skip;
      continue;
    }
    // The earlier corner is not clipped, so a cell can lie outside the buffer; it adds no text,
    // but its row has already been opened.
    if (!buffer.contains(cell.column, cell.row)) continue;
    const std::string& symbol = buffer.at(cell.column, cell.row).symbol;
    rows.back() += symbol;
    const std::size_t width = term::display_width(symbol);
    // A glyph two columns wide also covers the cell after it, so one cell is passed over.
    skip = width > 1 ? width - 1 : 0;
  }
  return rows;
}

}  // namespace

std::vector<ScreenCell> selection_cells(const Selection& selection, const term::Rect& clip) {
  ScreenCell start{selection.anchor_column, selection.anchor_row};
  ScreenCell finish{selection.end_column, selection.end_row};
  // Within one row the columns decide, otherwise the rows alone: a drag from column 10 back to
  // column 3 of the same row is swapped, one that ends further left but lower is not.
  const bool end_first = selection.anchor_row == selection.end_row ? selection.end_column < selection.anchor_column
                                                                   : selection.end_row < selection.anchor_row;
  if (end_first) std::swap(start, finish);

  const std::uint16_t bottom = selection_last_cell(clip.y, clip.height);
  const std::uint16_t right = selection_last_cell(clip.x, clip.width);
  const std::uint16_t last_row = std::min(bottom, finish.row);
  std::vector<ScreenCell> cells;
  if (last_row < start.row) return cells;
  // Row and column count in `unsigned`, because a 16-bit counter would wrap at 65535 and the loop
  // would never end.
  for (unsigned row = start.row; row <= last_row; ++row) {
    // With a clip of columns 0 to 79, a drag from column 70 in row 2 to column 5 in row 4 takes 70
    // to 79, then all of row 3, then 0 to 5.
    const unsigned first = row == start.row ? start.column : clip.x;
    const unsigned last = row == finish.row ? std::min(finish.column, right) : right;
    for (unsigned column = first; column <= last; ++column)
      cells.push_back(ScreenCell{static_cast<std::uint16_t>(column), static_cast<std::uint16_t>(row)});
  }
  return cells;
}

std::string selected_text(const Selection& selection, const term::Rect& area, const term::Buffer& buffer) {
  const std::vector<ScreenCell> cells = selection_cells(selection, area.intersection(buffer.area()));
  std::string text;
  bool first = true;
  for (const std::string& row : selected_rows(cells, buffer)) {
    if (!first) text += '\n';
    first = false;
    text += trimmed_selection_line(row);
  }
  // Only line breaks at the two ends go; an empty row between two texts stays as an empty line. If
  // nothing but line breaks is left, the result is empty.
  const std::size_t begin = text.find_first_not_of('\n');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of('\n') + 1 - begin);
}

}  // namespace kelm_cli::tui::browser::render
