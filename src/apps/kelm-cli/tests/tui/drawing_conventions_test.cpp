// The browser's shared looks: key chips and hints, the progress bar and the text cleaners.
#include <gtest/gtest.h>

#include "buffer_rows.h"
#include "kelm_cli/tui/browser/render/key_hint.h"
#include "kelm_cli/tui/browser/render/panel.h"
#include "kelm_cli/tui/browser/render/progress_bar.h"
#include "kelm_cli/tui/browser/render/text_display.h"
#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {
namespace {

using term::colors::black;
using term::colors::cyan;
using term::colors::dark_gray;

// The chip pads its key with one space on each side. The hint's label carries one leading space
// and two trailing ones, so hints appended one after another to a line stay apart without a
// separator.
TEST(DrawingConventions, KeyChipAndHint) {
  const term::Style chip = term::Style{}.with_fg(black).with_bg(cyan).with(term::modifier::bold);
  const term::Span q = key_chip("q");
  EXPECT_EQ(q.text, " q ");
  EXPECT_EQ(q.style, chip);
  const auto hint = key_hint("Esc", "cancel");
  ASSERT_EQ(hint.size(), 2u);
  EXPECT_EQ(hint[0].text, " Esc ");
  EXPECT_EQ(hint[1].text, " cancel  ");
  EXPECT_EQ(hint[1].style, term::fg(dark_gray)) << "a style naming only a foreground";
  EXPECT_EQ(hint_text("x").style, term::fg(dark_gray));
}

// The title with its spaces takes 6 cells and the corners 2, so 8 columns leave no border between
// them, and 2 rows leave no inside. Cell (2, 0) is the K of the title, which shares the border's
// colour and is bold.
TEST(DrawingConventions, PopupIsRoundedInOneColour) {
  const term::Block box = popup(" Keys ", cyan);
  term::Buffer b(term::Rect{0, 0, 8, 2});
  box.render(b.area(), b);
  EXPECT_EQ(term::testing::buffer_rows(b), (std::vector<std::string>{"╭ Keys ╮", "╰──────╯"}));
  EXPECT_EQ(b.at(0, 0).fg, cyan);
  EXPECT_EQ(b.at(2, 0).fg, cyan);
  EXPECT_EQ(b.at(2, 0).modifiers, term::modifier::bold);
}

// The label is exactly as wide as the 10-cell bar, so only the colours show the fill: 0.3 fills
// the first 3 cells. The label stays readable over the unfilled part because its text there takes
// the fill's cyan.
TEST(DrawingConventions, ProgressBarColours) {
  term::Buffer b(term::Rect{0, 0, 10, 1});
  progress_bar(0.3, "3/10 units").render(b.area(), b);
  EXPECT_EQ(term::testing::buffer_rows(b)[0], "3/10 units");
  EXPECT_EQ(b.at(0, 0).bg, cyan);
  EXPECT_EQ(b.at(9, 0).bg, progress_background);
  EXPECT_EQ(b.at(9, 0).fg, cyan);
}

// path_display drops one prefix and only at the start, while message_display drops it wherever it
// stands. The doubled prefix shows the difference: the path keeps the second one, the message
// keeps just x. Without its closing backslash the prefix is left alone by both.
TEST(DrawingConventions, TextCleaners) {
  struct Case {
    const char* text;
    const char* path;
    const char* message;
  };
  for (const Case& c : {
           Case{R"(\\?\C:\Games\EU4)", R"(C:\Games\EU4)", R"(C:\Games\EU4)"},
           Case{R"(cannot read \\?\C:\a and \\?\D:\b)", R"(cannot read \\?\C:\a and \\?\D:\b)",
                "cannot read C:\\a and D:\\b"},
           Case{R"(\\?\\\?\x)", R"(\\?\x)", "x"},
           Case{"/home/user/mods", "/home/user/mods", "/home/user/mods"},
           Case{R"(\\?)", R"(\\?)", R"(\\?)"},
       }) {
    EXPECT_EQ(path_display(std::filesystem::path(c.text)), c.path) << c.text;
    EXPECT_EQ(message_display(c.text), c.message) << c.text;
  }
}

}  // namespace
}  // namespace kelm_cli::tui::browser::render
