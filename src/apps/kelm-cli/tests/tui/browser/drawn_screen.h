#pragma once
// Test helper: a browser state drawn into a buffer of a chosen size at a chosen instant, its rows
// as text, and where a text stands on it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../buffer_rows.h"
#include "kelm_cli/tui/browser/render/draw.h"

namespace kelm_cli::tui::browser::render::testing {

// The instant the tests draw at; phases that started earlier are this far in.
inline const FrameClock::time_point kDrawnAt = FrameClock::time_point{} + std::chrono::hours(1);

struct DrawnScreen {
  term::Buffer buffer;
  std::vector<std::string> rows;

  // The cell where the first occurrence of `text` begins, searching row by row.
  std::optional<ScreenCell> find(std::string_view text) const {
    for (std::size_t y = 0; y < rows.size(); ++y) {
      const std::size_t at = rows[y].find(text);
      if (at == std::string::npos) continue;
      std::size_t bytes = 0;
      for (std::uint16_t x = 0; x < buffer.area().width; ++x) {
        if (bytes == at) return ScreenCell{x, static_cast<std::uint16_t>(y)};
        bytes += buffer.at(x, static_cast<std::uint16_t>(y)).symbol.size();
      }
    }
    return std::nullopt;
  }
  bool shows(std::string_view text) const { return find(text).has_value(); }
  // The cell at the start of `text`; the text must be on the screen.
  const term::Cell& cell_of(std::string_view text) const {
    static const term::Cell kNone;
    const auto at = find(text);
    return at ? buffer.at(at->column, at->row) : kNone;
  }
  // The row holding `text`, or the empty text.
  std::string row_with(std::string_view text) const {
    const auto at = find(text);
    return at ? rows[at->row] : std::string();
  }
};

inline DrawnScreen draw_screen(app::App& app, std::uint16_t width, std::uint16_t height,
                               FrameClock::time_point now = kDrawnAt) {
  DrawnScreen screen{term::Buffer(term::Rect{0, 0, width, height}), {}};
  draw(screen.buffer, app, now);
  screen.rows = term::testing::buffer_rows(screen.buffer);
  return screen;
}

}  // namespace kelm_cli::tui::browser::render::testing

namespace kelm_cli::tui::browser::render::testing {

// A row without the panel borders at its ends and without trailing blanks.
inline std::string inner_text(std::string row) {
  for (const std::string_view edge : {"│", "┃"}) {
    if (row.starts_with(edge)) row.erase(0, edge.size());
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  for (const std::string_view edge : {"│", "┃"}) {
    if (row.ends_with(edge)) row.erase(row.size() - edge.size());
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

}  // namespace kelm_cli::tui::browser::render::testing
