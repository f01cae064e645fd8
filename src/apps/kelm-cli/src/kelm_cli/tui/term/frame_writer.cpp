/*
 * Turns a buffer into escape sequences, skipping cells equal to those of the last frame. update()
 * walks the rows left to right and tracks the cursor and the style in force, so a move or style is
 * sent only when it differs. It stores the frame as the last one before returning, so the caller
 * must write all the returned bytes, in order, for the next comparison to match the screen.
 */
#include "kelm_cli/tui/term/frame_writer.h"

#include <fmt/format.h>

#include <cstdlib>

namespace kelm_cli::tui::term {
namespace {

unsigned named_foreground_code(NamedColor name) {
  switch (name) {
    case NamedColor::black: return 30;
    case NamedColor::red: return 31;
    case NamedColor::green: return 32;
    case NamedColor::yellow: return 33;
    case NamedColor::blue: return 34;
    case NamedColor::magenta: return 35;
    case NamedColor::cyan: return 36;
    case NamedColor::gray: return 37;
    case NamedColor::dark_gray: return 90;
    case NamedColor::white: return 97;
  }
  return 39;
}

// Foreground codes; a background is the same code plus 10.
void append_color(std::string& out, const Color& color, bool background) {
  // Named red gives 31 as foreground and 41 as background; dark gray gives 90 and 100. Other kinds
  // add nothing and keep the default that the leading reset set.
  const unsigned shift = background ? 10 : 0;
  if (color.kind == Color::Kind::named) {
    fmt::format_to(std::back_inserter(out), ";{}", named_foreground_code(color.name) + shift);
  } else if (color.kind == Color::Kind::rgb) {
    fmt::format_to(std::back_inserter(out), ";{};2;{};{};{}", 38 + shift, color.red, color.green, color.blue);
  }
}

void move_cursor(std::string& out, std::uint16_t x, std::uint16_t y) {
  // The terminal counts from 1 and takes the row first: x 4, y 2 becomes "3;5".
  fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", y + 1, x + 1);
}

}  // namespace

ColourMode colour_mode_from_environment() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0' ? ColourMode::NoColour : ColourMode::Colour;
}

std::string cell_style_sequence(const Cell& cell, ColourMode mode) {
  const bool colour = mode == ColourMode::Colour;
  bool reversed = (cell.modifiers & modifier::reversed) != 0;
  // Flipped rather than set, so a cell already reversed on a named background comes out
  // unreversed.
  if (!colour && cell.bg.kind == Color::Kind::named) reversed = !reversed;
  // Starting with reset makes each sequence independent of the one before. Bold red on blue gives
  // "0;1;31;44" between the bracket and the "m".
  std::string out = "\x1b[0";
  if ((cell.modifiers & modifier::bold) != 0) out += ";1";
  if (reversed) out += ";7";
  if ((cell.modifiers & modifier::crossed_out) != 0) out += ";9";
  if (colour) {
    append_color(out, cell.fg, false);
    append_color(out, cell.bg, true);
  }
  out += 'm';
  return out;
}

std::string FrameWriter::update(const Buffer& next) {
  const bool full = !last_ || last_->area() != next.area();
  std::string out;
  // Reset first, because many terminals clear with the current background colour.
  if (full) out = "\x1b[0m\x1b[2J";
  const Rect area = next.area();
  std::string style;  // the SGR sequence in force; none at the start of a frame
  // No 16-bit position equals this, so the first cell drawn always gets a cursor move.
  unsigned cursor_x = 0xffffffff, cursor_y = 0xffffffff;
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      const Cell& cell = next.at(x, y);
      // last_ is read only when the areas match, which keeps at() in range.
      if (cell.is_continuation() || (!full && cell == last_->at(x, y))) continue;
      if (x != cursor_x || y != cursor_y) move_cursor(out, x, y);
      if (std::string wanted = cell_style_sequence(cell, mode_); wanted != style) {
        out += wanted;
        style = std::move(wanted);
      }
      out += cell.symbol;
      const bool wide = x + 1 < area.right() && next.at(static_cast<std::uint16_t>(x + 1), y).is_continuation();
      cursor_x = x + (wide ? 2u : 1u);
      cursor_y = y;
    }
  }
  // An unchanged frame sets no style and so returns an empty string.
  if (!style.empty()) out += "\x1b[0m";
  last_ = next;
  return out;
}

}  // namespace kelm_cli::tui::term
