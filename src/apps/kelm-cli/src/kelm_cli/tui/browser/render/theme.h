#pragma once
// The colours and styles that every screen of the browser shares.

#include <string_view>

#include "kelm_cli/tui/term/style.h"

namespace kelm_cli::tui::browser::render {

// The two fixed true colours: behind the selected row, and behind the unfilled part of a bar.
inline constexpr term::Color selected_row_background = term::Color::rgb(40, 52, 64);
inline constexpr term::Color progress_background = term::Color::rgb(30, 36, 44);

inline constexpr term::Style selected_row_style = term::Style{}.with_bg(selected_row_background).with(term::modifier::bold);
inline constexpr std::string_view selected_row_symbol = "▶ ";

// Key chips, the app's name and the active view tab: black on cyan, bold.
inline constexpr term::Style chip_style =
    term::Style{}.with_fg(term::colors::black).with_bg(term::colors::cyan).with(term::modifier::bold);

// Secondary text: hints, labels, details.
inline constexpr term::Style hint_style = term::fg(term::colors::dark_gray);

}  // namespace kelm_cli::tui::browser::render
