#pragma once
// Styled text for widgets: spans of one style, lines of spans, and texts of lines.

#include <string>
#include <utility>
#include <vector>

#include "kelm_cli/tui/term/style.h"

namespace kelm_cli::tui::term {

struct Span {
  std::string text;
  Style style;
};

enum class Alignment : std::uint8_t { left, center, right };

struct Line {
  std::vector<Span> spans;
  Alignment alignment = Alignment::left;

  Line() = default;
  Line(std::vector<Span> s, Alignment a = Alignment::left) : spans(std::move(s)), alignment(a) {}
  Line(std::string text, Style style = {}) : spans{Span{std::move(text), style}} {}
  Line(const char* text) : spans{Span{text, {}}} {}
};

using Text = std::vector<Line>;

}  // namespace kelm_cli::tui::term
