#pragma once
// Text cut into what screen cells show: one glyph per character, with the combining marks that
// follow it, one or two cells wide. Control characters never reach the screen, where they would
// drive the user's terminal: a tab becomes a blank, every other C0 byte, DEL and C1 character
// (and every byte that is not UTF-8) becomes U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_cli::tui::term {

struct Glyph {
  std::string symbol;
  std::uint8_t width = 1;
  bool operator==(const Glyph&) const = default;
  bool is_blank() const { return symbol == " "; }
};

std::vector<Glyph> glyphs(std::string_view text);

// The number of cells the text takes.
std::size_t display_width(std::string_view text);

}  // namespace kelm_cli::tui::term
