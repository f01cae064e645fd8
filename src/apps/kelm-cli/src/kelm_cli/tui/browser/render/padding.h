#pragma once
// Texts padded to a column of characters, counted as Unicode scalar values, as the browser's
// dialogs and lists line them up.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelm_cli::tui::browser::render {

// The text followed by blanks up to `width` characters; a longer text stays whole.
std::string padded_right(std::string_view text, std::size_t width);

}  // namespace kelm_cli::tui::browser::render
