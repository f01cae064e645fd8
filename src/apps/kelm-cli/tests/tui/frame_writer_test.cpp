// The bytes sent to the terminal for a frame.
#include "kelm_cli/tui/term/frame_writer.h"

#include <gtest/gtest.h>

namespace kelm_cli::tui::term {
namespace {

// Every row gets the same text, cut at the width; a shorter text leaves the rest of the row blank.
Buffer filled(std::uint16_t width, std::uint16_t height, std::string_view text) {
  Buffer b(Rect{0, 0, width, height});
  for (std::uint16_t y = 0; y < height; ++y) b.set_string(0, y, text, Style{}, width);
  return b;
}

// With no earlier frame to compare against, the screen is cleared and each row is positioned by a
// 1-based row and column. The second row repeats no style because it has not changed since the
// first.
TEST(FrameWriter, FirstFrameIsWrittenWhole) {
  FrameWriter writer;
  EXPECT_EQ(writer.update(filled(2, 2, "ab")), "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0mab\x1b[2;1Hab\x1b[0m");
}

TEST(FrameWriter, UnchangedFrameWritesNothing) {
  FrameWriter writer;
  writer.update(filled(4, 3, "abcd"));
  EXPECT_EQ(writer.update(filled(4, 3, "abcd")), "");
}

// Cell (2, 1) counts from zero, so the cursor goes to row 2, column 3. The style starts with 0,
// which drops whatever was set before, then adds bold and the two colours.
TEST(FrameWriter, OneChangedCellWritesOnlyItWithItsColours) {
  FrameWriter writer;
  Buffer frame = filled(5, 3, "abcde");
  writer.update(frame);
  frame.set_string(2, 1, "X", Style{}.with_fg(Color::rgb(1, 2, 3)).with_bg(Color::rgb(4, 5, 6)).with(modifier::bold), 1);
  EXPECT_EQ(writer.update(frame), "\x1b[2;3H\x1b[0;1;38;2;1;2;3;48;2;4;5;6mX\x1b[0m");
}

// A reset colour adds no code of its own, as the leading 0 already restores the default.
TEST(FrameWriter, NamedColoursAndAttributes) {
  struct Case {
    Cell cell;
    const char* sequence;
  };
  for (const Case& c : {
           Case{Cell{" ", colors::dark_gray, colors::cyan, 0}, "\x1b[0;90;46m"},
           Case{Cell{" ", colors::gray, colors::white, modifier::reversed}, "\x1b[0;7;37;107m"},
           Case{Cell{" ", colors::red, Color::reset(), modifier::crossed_out}, "\x1b[0;9;31m"},
           Case{Cell{" ", Color::reset(), colors::black, 0}, "\x1b[0;40m"},
       }) {
    // The message skips the escape byte, so a failure prints the sequence instead of restyling the
    // terminal.
    EXPECT_EQ(cell_style_sequence(c.cell), c.sequence) << c.sequence + 1;
  }
}

// The glyph covers columns 1 and 2, so the unchanged c and d are not sent again. In the next frame
// the glyph is the unchanged part, and writing starts at column 3.
TEST(FrameWriter, WideGlyphMovesTheCursorTwoCells) {
  FrameWriter writer;
  writer.update(filled(4, 1, "abcd"));
  EXPECT_EQ(writer.update(filled(4, 1, "漢cd")), "\x1b[1;1H\x1b[0m漢\x1b[0m");
  EXPECT_EQ(writer.update(filled(4, 1, "漢xy")), "\x1b[1;3H\x1b[0mxy\x1b[0m");
}

// A frame of another size is not compared with the last one: the screen is cleared and even the
// trailing blank is written.
TEST(FrameWriter, ResizeRedrawsEverything) {
  FrameWriter writer;
  writer.update(filled(2, 1, "ab"));
  const std::string bytes = writer.update(filled(3, 1, "ab"));
  EXPECT_EQ(bytes, "\x1b[0m\x1b[2J\x1b[1;1H\x1b[0mab \x1b[0m");
}

}  // namespace
}  // namespace kelm_cli::tui::term
