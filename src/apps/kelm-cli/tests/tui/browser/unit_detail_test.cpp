// The unit detail lines and the text under a mouse selection.
#include <gtest/gtest.h>

#include <functional>

#include "kelm_cli/tui/browser/render/plain_text.h"
#include "kelm_cli/tui/browser/render/selection.h"
#include "kelm_cli/tui/browser/render/unit_detail.h"

namespace kelm_cli::tui::browser::render {
namespace {

using kelm::merge::review::ReviewContributor;
using kelm::merge::review::ReviewDisposition;
using kelm::merge::review::ReviewUnit;
using kelm::merge::review::ReviewUnitKind;

// Drops the styles and keeps one string per line, so a whole section layout can be compared at
// once.
std::vector<std::string> plain_lines(const term::Text& text) {
  std::vector<std::string> lines;
  for (const term::Line& line : text) lines.push_back(line_text(line));
  return lines;
}

// The plainest unit: no contributors, summary, notes or output paths. The kind keeps its default,
// which the heading shows as "file". Tests add only what they need.
ReviewUnit ideas_unit() {
  ReviewUnit unit;
  unit.id = "file:common/ideas/00_ideas.txt";
  unit.path = "common/ideas/00_ideas.txt";
  unit.family = "ideas";
  unit.disposition = ReviewDisposition::NeedsUserChoice;
  unit.strategy = "structural_merge";
  return unit;
}

TEST(UnitDetail, Sections) {
  // These two lines come from fields that no `setup` below changes, so they are the same in each
  // case.
  const std::vector<std::string> head = {"common/ideas/00_ideas.txt",
                                         "● needs_user_choice  ideas · file · structural_merge"};
  struct Case {
    const char* name;
    std::function<void(ReviewUnit&)> setup;
    std::vector<std::string> rest;  // the lines after the first two
  } cases[] = {
      {"no contributors",
       [](ReviewUnit&) {},
       {"", "── Ancestor ", "  none: no vanilla definition at this unit", "", "── Contributors (precedence order) ", "",
        "── Result ", "  no output: this unit would be deferred"}},
      {"precedences 3, 1, 1 and the base game",
       [](ReviewUnit& u) {
         // Given out of order on purpose. The base game, marked by the last field, moves to the
         // Ancestor section and does not appear among the contributors. The others are listed by
         // rising precedence: Alpha and Beta with 1, then Gamma with 3. Alpha has no paths, so no
         // path line follows it.
         u.contributors = {{"c", "Gamma", {"mods/c/common/ideas/00_ideas.txt"}, 3, false},
                           {"eu4", "EU4", {"common/ideas/00_ideas.txt"}, 0, true},
                           {"a", "Alpha", {}, 1, false},
                           {"b", "Beta", {"x.txt", "y.txt"}, 1, false}};
         // With output paths present, one arrow line for each replaces the line about deferring.
         u.output_paths = {"common/ideas/00_ideas.txt", "common/ideas/zz_kelm.txt"};
       },
       {"", "── Ancestor ", "  EU4", "       common/ideas/00_ideas.txt", "", "── Contributors (precedence order) ",
        "  ▸ Alpha  a · precedence 1", "  ▸ Beta  b · precedence 1", "       x.txt", "       y.txt",
        "  ▸ Gamma  c · precedence 3", "       mods/c/common/ideas/00_ideas.txt", "", "── Result ",
        "  → common/ideas/00_ideas.txt", "  → common/ideas/zz_kelm.txt"}},
      {"a summary and notes",
       [](ReviewUnit& u) {
         // The summary gets a block of its own between the heading and the Ancestor section, and
         // the notes come last. Neither leaves an empty section behind when it is missing, as the
         // first case shows.
         u.summary = "2 mods change 3 ideas";
         u.notes = {"kept the order of alpha", "dropped a duplicate"};
         u.output_paths = {"o.txt"};
       },
       {"", "2 mods change 3 ideas", "", "── Ancestor ", "  none: no vanilla definition at this unit", "",
        "── Contributors (precedence order) ", "", "── Result ", "  → o.txt", "", "── Notes ",
        "  kept the order of alpha", "  dropped a duplicate"}},
  };
  for (const Case& c : cases) {
    ReviewUnit unit = ideas_unit();
    c.setup(unit);
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(plain_lines(unit_detail(unit)), expected) << c.name;
  }
}

TEST(UnitDetail, Looks) {
  ReviewUnit unit = ideas_unit();
  unit.kind = ReviewUnitKind::DefinitionModule;
  unit.disposition = ReviewDisposition::EngineFailure;
  unit.contributors = {{"a", "Alpha", {}, 1, false}};
  // The line numbers used below follow from the layout: 0 path, 1 disposition, 2 blank, 3 Ancestor
  // header, 4 none-line, 5 blank, 6 Contributors header, 7 Alpha. An added line above any of these
  // moves the ones after it.
  const term::Text lines = unit_detail(unit);
  const term::Style bold = term::Style{}.with(term::modifier::bold);
  const term::Style gray = term::fg(term::colors::dark_gray);
  EXPECT_EQ(lines[0].spans[0].style, bold);
  ASSERT_EQ(lines[1].spans.size(), 2u);
  // The disposition's colour is red for an engine failure; the rest of that line stays gray, in a
  // span of its own.
  EXPECT_EQ(lines[1].spans[0].style, term::fg(term::colors::red).with(term::modifier::bold));
  EXPECT_EQ(lines[1].spans[1].text, "  ideas · definition module · structural_merge");
  EXPECT_EQ(lines[1].spans[1].style, gray);
  EXPECT_EQ(lines[3].spans[0].style, term::fg(term::colors::cyan).with(term::modifier::bold)) << "section header";
  EXPECT_EQ(lines[4].spans[0].style, gray) << "the none-line";
  const term::Line& alpha = lines[7];
  ASSERT_EQ(alpha.spans.size(), 3u);
  EXPECT_EQ(alpha.spans[0].style, term::fg(term::colors::cyan));
  EXPECT_EQ(alpha.spans[1].style, term::Style{});
  EXPECT_EQ(alpha.spans[2].style, gray);
}

// A 12 by 5 screen: a bordered panel over rows 0 to 4 whose inside holds indented text, a
// blank row and a row with a wide character.
term::Buffer panel_screen() {
  term::Buffer buffer(term::Rect{0, 0, 12, 5});
  // Columns matter to the selection tests: "alpha" is in columns 3 to 7 of row 1. In row 3, b is
  // in column 2, the wide character fills columns 3 and 4, c is in 5 and d in 8.
  const char* rows[] = {"╭──────────╮", "│  alpha   │", "│          │", "│ b界c  d  │", "╰──────────╯"};
  for (std::uint16_t y = 0; y < 5; ++y) buffer.set_string(0, y, rows[y], {}, 12);
  return buffer;
}

TEST(TextSelection, Cells) {
  // Columns 1 to 10 and rows 1 to 3, the inside of the panel without its border.
  const term::Rect clip{1, 1, 10, 3};
  using Cells = std::vector<ScreenCell>;
  // A selection runs like text, not as a rectangle: from (9,1) to (2,2) it takes row 1 up to the
  // right edge, then row 2 from the left edge to column 2. Dragging the other way gives the same
  // cells in the same order. When the end lies below the clip, its column no longer counts: (3,9)
  // becomes the right end of row 3, column 10.
  struct Case {
    const char* name;
    Selection selection;
    Cells cells;
  } cases[] = {
      {"within one row", {2, 1, 4, 1}, {{2, 1}, {3, 1}, {4, 1}}},
      {"one row backwards", {4, 1, 2, 1}, {{2, 1}, {3, 1}, {4, 1}}},
      {"one cell", {5, 2, 5, 2}, {{5, 2}}},
      {"two rows", {9, 1, 2, 2}, {{9, 1}, {10, 1}, {1, 2}, {2, 2}}},
      {"two rows dragged up", {2, 2, 9, 1}, {{9, 1}, {10, 1}, {1, 2}, {2, 2}}},
      {"the end below the clip stops at its last row, to the right edge",
       {10, 2, 3, 9},
       {{10, 2}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}, {10, 3}}},
      {"the end right of the clip", {9, 3, 30, 3}, {{9, 3}, {10, 3}}},
      {"the start below the clip", {2, 5, 3, 6}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(selection_cells(c.selection, clip), c.cells) << c.name;
}

TEST(TextSelection, SelectedText) {
  const term::Buffer screen = panel_screen();
  const term::Rect inside{1, 1, 10, 3};
  // Blanks at both ends of each row are removed, while those inside stay, as in "c  d". Blank rows
  // go only at the start and end of the selection. A wide character belongs to its first cell, so
  // column 4 alone gives nothing. The last case passes an 80 by 40 area over a 12 by 5 screen, so
  // the area has to be cut before any cell is read.
  struct Case {
    const char* name;
    Selection selection;
    term::Rect area;
    std::string text;
  } cases[] = {
      {"an indented word", {1, 1, 10, 1}, inside, "alpha"},
      {"part of a word", {3, 1, 5, 1}, inside, "alp"},
      {"a wide character once", {2, 3, 5, 3}, inside, "b界c"},
      {"the wide character's second cell alone", {4, 3, 4, 3}, inside, ""},
      {"a blank row in the middle stays", {1, 1, 10, 3}, inside, "alpha\n\nb界c  d"},
      {"blank rows at the ends go", {1, 2, 2, 3}, inside, "b"},
      {"dragged backwards", {10, 3, 1, 1}, inside, "alpha\n\nb界c  d"},
      {"borders are left out", {0, 0, 11, 4}, screen.area(), "alpha\n\nb界c  d"},
      {"the area is cut to the screen", {0, 3, 40, 9}, term::Rect{0, 0, 80, 40}, "b界c  d"},
  };
  for (const Case& c : cases) EXPECT_EQ(selected_text(c.selection, c.area, screen), c.text) << c.name;
}

}  // namespace
}  // namespace kelm_cli::tui::browser::render
