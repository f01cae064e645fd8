#pragma once
// Colours and text attributes of screen cells, and styles that set some of them.

#include <cstdint>
#include <optional>

namespace kelm_cli::tui::term {

enum class NamedColor : std::uint8_t { black, red, green, yellow, blue, magenta, cyan, gray, dark_gray, white };

// The terminal's default colour, one of its named colours, or a 24-bit colour.
struct Color {
  enum class Kind : std::uint8_t { reset, named, rgb };
  Kind kind = Kind::reset;
  NamedColor name = NamedColor::black;
  std::uint8_t red = 0, green = 0, blue = 0;

  static constexpr Color reset() { return Color{}; }
  static constexpr Color named(NamedColor n) { return Color{Kind::named, n}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Color{Kind::rgb, NamedColor::black, r, g, b};
  }
  constexpr bool operator==(const Color&) const = default;
};

namespace colors {
inline constexpr Color black = Color::named(NamedColor::black);
inline constexpr Color red = Color::named(NamedColor::red);
inline constexpr Color green = Color::named(NamedColor::green);
inline constexpr Color yellow = Color::named(NamedColor::yellow);
inline constexpr Color blue = Color::named(NamedColor::blue);
inline constexpr Color magenta = Color::named(NamedColor::magenta);
inline constexpr Color cyan = Color::named(NamedColor::cyan);
inline constexpr Color gray = Color::named(NamedColor::gray);
inline constexpr Color dark_gray = Color::named(NamedColor::dark_gray);
inline constexpr Color white = Color::named(NamedColor::white);
}  // namespace colors

// Text attributes as bits.
namespace modifier {
inline constexpr std::uint8_t bold = 1;
inline constexpr std::uint8_t reversed = 2;
inline constexpr std::uint8_t crossed_out = 4;
}  // namespace modifier

// What a style sets: a style that names only a foreground leaves the background and the
// attributes of the cells it is applied to as they are.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  std::uint8_t add_modifiers = 0;
  std::uint8_t remove_modifiers = 0;

  constexpr Style with_fg(Color c) const { Style s = *this; s.fg = c; return s; }
  constexpr Style with_bg(Color c) const { Style s = *this; s.bg = c; return s; }
  constexpr Style with(std::uint8_t modifiers) const {
    Style s = *this;
    s.add_modifiers |= modifiers;
    s.remove_modifiers &= static_cast<std::uint8_t>(~modifiers);
    return s;
  }
  // This style with what `over` sets laid over it.
  constexpr Style patched(const Style& over) const {
    Style s = *this;
    if (over.fg) s.fg = over.fg;
    if (over.bg) s.bg = over.bg;
    s.add_modifiers = static_cast<std::uint8_t>((s.add_modifiers & ~over.remove_modifiers) | over.add_modifiers);
    s.remove_modifiers = static_cast<std::uint8_t>((s.remove_modifiers & ~over.add_modifiers) | over.remove_modifiers);
    return s;
  }
  constexpr bool operator==(const Style&) const = default;
};

constexpr Style fg(Color c) { return Style{}.with_fg(c); }

}  // namespace kelm_cli::tui::term
