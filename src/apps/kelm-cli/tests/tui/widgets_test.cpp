// Widgets drawn into small buffers, compared row by row.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "buffer_rows.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/theme.h"
#include "kelm_cli/tui/term/gauge.h"
#include "kelm_cli/tui/term/list.h"
#include "kelm_cli/tui/term/paragraph.h"
#include "kelm_cli/tui/term/table.h"

namespace kelm_cli::tui::term {
namespace {

using Rows = std::vector<std::string>;
using testing::buffer_rows;

// A buffer whose area starts at 0,0, so cell coordinates in the tests equal positions in the
// expected rows.
Buffer blank(std::uint16_t width, std::uint16_t height) { return Buffer(Rect{0, 0, width, height}); }

TEST(Widgets, PanelBorderSetsAndTitles) {
  struct Case {
    const char* name;
    Block block;
    Rows rows;
    Color border;
  };
  // The corners leave ten of the twelve columns to a title. " Issues · 2 " is twelve characters
  // long, so its last two are cut and the corner stays intact.
  for (const Case& c : {
           Case{"unfocused", browser::render::panel(" Input ", false),
                {"╭ Input ───╮", "│          │", "╰──────────╯"}, colors::dark_gray},
           Case{"focused", browser::render::panel(" Detail ", true),
                {"┏ ▸ Detail ┓", "┃          ┃", "┗━━━━━━━━━━┛"}, colors::cyan},
           Case{"tinted", browser::render::tinted_panel(" Issues · 2 ", colors::yellow, false),
                {"╭ Issues · ╮", "│          │", "╰──────────╯"}, colors::yellow},
       }) {
    Buffer b = blank(12, 3);
    c.block.render(b.area(), b);
    EXPECT_EQ(buffer_rows(b), c.rows) << c.name;
    // Cell 0,1 is the left border. Cell 2,0 lies inside the title in each case, on the ▸ marker
    // when the panel is focused.
    EXPECT_EQ(b.at(0, 1).fg, c.border) << c.name;
    EXPECT_EQ(b.at(2, 0).modifiers, modifier::bold) << c.name << ": the title is bold";
    EXPECT_EQ(b.at(2, 0).fg, c.border) << c.name;
  }
}

TEST(Widgets, ParagraphWrapping) {
  struct Case {
    const char* name;
    std::string text;
    std::uint16_t width;
    Rows rows;
  };
  // The buffer has three rows, so short texts leave blank ones and long texts lose their end.
  // "abcdefgh ij" at width 3 needs a fourth row for "ij", which is not drawn. In "abc def" the
  // blank after "abc" falls beyond the edge and is swallowed instead of opening the next row.
  for (const Case& c : {
           Case{"breaks after the last blank that fits", "one two three", 9, {"one two  ", "three    ", "         "}},
           Case{"leading blanks stay", "  Runs to the end", 8, {"  Runs  ", "to the  ", "end     "}},
           Case{"a blank at the edge hangs", "abc def", 3, {"abc", "def", "   "}},
           Case{"a long word is cut", "abcdefgh ij", 3, {"abc", "def", "gh "}},
           Case{"an empty line is one row", "", 4, {"    ", "    ", "    "}},
       }) {
    Buffer b = blank(c.width, 3);
    Paragraph p{{Line(c.text)}};
    p.wrap = true;
    p.render(b.area(), b);
    EXPECT_EQ(buffer_rows(b), c.rows) << c.name;
  }
}

TEST(Widgets, ParagraphScrollAlignmentAndBlock) {
  Buffer b = blank(8, 4);
  Paragraph p{{Line("first"), Line("second"), Line("third"), Line({Span{"r", {}}}, Alignment::right)}};
  p.block = Block{};
  // The border leaves two inner rows. Skipping one line shows "second" and "third", and the
  // right-aligned fourth line falls below the frame; alignment gets its own check on the header
  // buffer.
  p.scroll = 1;
  p.render(b.area(), b);
  EXPECT_EQ(buffer_rows(b), (Rows{"┌──────┐", "│second│", "│third │", "└──────┘"}));
  Buffer header = blank(6, 1);
  Paragraph{{Line({Span{"ab", {}}}, Alignment::right)}}.render(header.area(), header);
  EXPECT_EQ(buffer_rows(header), Rows{"    ab"});
}

TEST(Widgets, ListScrollKeepsTheSelectionInView) {
  struct Case {
    std::optional<std::size_t> selected;
    std::size_t first_shown;
    Rows rows;
  };
  // Without a selection no symbol column is reserved and all six cells go to the text. With one,
  // each row gives two cells to the symbol, so "item5" is cut to "item". The list scrolls just far
  // enough to put the selection on the last row: for 5 with three rows, the first shown is 5 - 3 +
  // 1 = 3.
  for (const Case& c : {
           Case{std::nullopt, 0, {"item0 ", "item1 ", "item2 "}},
           Case{1, 0, {"  item", "▶ item", "  item"}},
           Case{5, 3, {"  item", "  item", "▶ item"}},
           Case{9, 7, {"  item", "  item", "▶ item"}},
       }) {
    List list;
    for (int i = 0; i < 10; ++i) list.items.emplace_back("item" + std::to_string(i));
    list.selected = c.selected;
    list.highlight_symbol = browser::render::selected_row_symbol;
    list.highlight_style = browser::render::selected_row_style;
    Buffer b = blank(6, 3);
    EXPECT_EQ(list.render(b.area(), b), c.first_shown);
    // 99 only marks "no selection" in the failure message.
    EXPECT_EQ(buffer_rows(b), c.rows) << (c.selected ? *c.selected : 99);
    if (c.selected) {
      // The row on screen is the index less the first one shown: 5 - 3 = 2. Cell 5 is the last
      // column, so its background proves the highlight reaches the edge.
      const auto row = static_cast<std::uint16_t>(*c.selected - c.first_shown);
      EXPECT_EQ(b.at(5, row).bg, browser::render::selected_row_background) << "the highlight spans the row";
      EXPECT_EQ(b.at(5, row).modifiers, modifier::bold);
    }
  }
}

TEST(Widgets, TableColumnsHeaderAndScroll) {
  Table table;
  table.widths = {Constraint::length(3), Constraint::min(4), Constraint::length(10)};
  table.header = TableRow{{Line("  #"), Line("Mod"), Line("Workshop id")}, fg(colors::cyan)};
  for (int i = 1; i <= 6; ++i)
    table.rows.push_back(TableRow{{Line(fmt::format("{:>3}", i)), Line("mod" + std::to_string(i)), Line("12345")}});
  // Indices count from 0, so 4 is the row labelled 5. The header takes one of four rows, leaving
  // three, and the first shown is 4 - 3 + 1 = 2, labelled 3. The flexible column gets 24 - 2 for
  // the symbol - 2 gaps - 3 - 10 = 7 cells.
  table.selected = 4;
  table.highlight_symbol = "▶ ";
  Buffer b = blank(24, 4);
  EXPECT_EQ(table.render(b.area(), b), 2u);
  // The selection symbol's column, then 3, 7 (the rest) and 10 cells, one blank apart; the header
  // is longer than its column and cut.
  EXPECT_EQ(buffer_rows(b), (Rows{"    # Mod     Workshop i",
                                  "    3 mod3    12345     ",
                                  "    4 mod4    12345     ",
                                  "▶   5 mod5    12345     "}));
  // Column 5 is the gap after "#", so the header style covers the spacing as well as the text.
  EXPECT_EQ(b.at(5, 0).fg, colors::cyan);
}

TEST(Widgets, GaugeCentresItsLabel) {
  Gauge gauge{0.5, Line("ab"), Style{}.with_fg(colors::cyan).with_bg(colors::dark_gray), std::nullopt};
  Buffer b = blank(10, 1);
  gauge.render(b.area(), b);
  EXPECT_EQ(buffer_rows(b), Rows{"    ab    "});
  // Half of ten cells is five, and the label sits on cells 4 and 5, across the boundary. Its two
  // letters therefore get opposite colours: the filled part swaps foreground and background, which
  // keeps the label readable on both sides.
  for (std::uint16_t x = 0; x < 10; ++x) {
    const bool done = x < 5;
    EXPECT_EQ(b.at(x, 0).bg, done ? colors::cyan : colors::dark_gray) << x;
    EXPECT_EQ(b.at(x, 0).fg, done ? colors::dark_gray : colors::cyan) << x;
  }
}

TEST(Widgets, LayoutSplits) {
  struct Case {
    const char* name;
    std::uint16_t total;
    std::vector<Constraint> constraints;
    std::uint16_t spacing;
    std::vector<std::uint16_t> sizes;
  };
  using C = Constraint;
  // A min constraint takes what is left: 24 - 1 - 5 - 1 = 17. When space is short it gives way
  // first: with six rows it drops to 0, and the length of 5 then shrinks to 4. 62 percent of 101
  // is 62.62, rounded down to 62, and the last part gets the remaining 39. Spacing is taken off
  // before sharing: 20 - 2 gaps - 3 - 5 = 10.
  for (const Case& c : {
           Case{"frame rows", 24, {C::length(1), C::length(5), C::min(6), C::length(1)}, 0, {1, 5, 17, 1}},
           Case{"a 6-row screen", 6, {C::length(1), C::length(5), C::min(6), C::length(1)}, 0, {1, 4, 0, 1}},
           Case{"percentages round down, the last takes the rest", 101, {C::percentage(62), C::percentage(38)}, 0,
                {62, 39}},
           Case{"thirds", 10, {C::percentage(35), C::percentage(30), C::percentage(35)}, 0, {3, 3, 4}},
           Case{"spacing between columns", 20, {C::length(3), C::min(4), C::length(5)}, 1, {3, 10, 5}},
           Case{"lengths shrink from the largest", 5, {C::length(2), C::length(4)}, 0, {2, 3}},
       }) {
    EXPECT_EQ(split_sizes(c.total, c.constraints, c.spacing), c.sizes) << c.name;
  }
  // The area does not start at 0,0, which shows that the parts keep its x and width and continue
  // from its y: 3, then 3 + 1 = 4.
  const auto rows = split(Rect{2, 3, 10, 6}, Direction::vertical,
                          std::vector{Constraint::length(1), Constraint::min(2)});
  EXPECT_EQ(rows, (std::vector{Rect{2, 3, 10, 1}, Rect{2, 4, 10, 5}}));
}

TEST(Widgets, WideCharactersAndControlCharacters) {
  struct Case {
    const char* name;
    std::uint16_t x;
    std::string text;
    Rows rows;
  };
  // The limit of 10 passed to set_string exceeds the buffer's three cells, so the buffer's edge
  // does the clipping. The bytes ef bf bd are U+FFFD, the replacement character. C1 controls take
  // two bytes in UTF-8, so c2 85 yields one replacement, not two. A combining mark shares its
  // letter's cell, which leaves x in the second.
  for (const Case& c : {
           Case{"wide character takes two cells", 0, "漢b", {"漢b"}},  // the second cell adds nothing
           Case{"wide character does not fit at the last column", 1, "a漢", {" a "}},
           Case{"clipped at the edge", 1, "abcdef", {" ab"}},
           Case{"escape byte", 0, "\x1b[", {"\xef\xbf\xbd[ "}},
           Case{"tab is a blank, DEL and C1 are replaced", 0, "\t\x7f\xc2\x85", {" \xef\xbf\xbd\xef\xbf\xbd"}},
           Case{"combining mark joins its letter", 0, "e\xcc\x81x", {"e\xcc\x81x "}},
       }) {
    Buffer b = blank(3, 1);
    b.set_string(c.x, 0, c.text, Style{}, 10);
    EXPECT_EQ(buffer_rows(b), c.rows) << c.name;
  }
  Buffer b = blank(3, 1);
  b.set_string(0, 0, "漢", Style{}, 3);
  // Cell 1 holds the second half of the wide character. Overwriting it must also blank cell 0, or
  // the buffer would claim a two-cell character that no longer has room.
  b.set_string(1, 0, "x", Style{}, 1);
  EXPECT_EQ(buffer_rows(b), Rows{" x "}) << "half of a wide character is never left alone";
  EXPECT_FALSE(b.at(1, 0).is_continuation());
}

}  // namespace
}  // namespace kelm_cli::tui::term
