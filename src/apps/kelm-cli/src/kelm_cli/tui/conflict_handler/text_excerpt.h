#pragma once
// Shortening of the texts the conflict dialog shows: script texts as lines, cut to a width, and a
// page of them from a given line. Lengths count Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_cli::tui::conflict_handler {

// The text when it has at most `n` characters; else its first n-1 characters and "…". With
// n = 0 the result is "…" alone. Ill-formed bytes count as one U+FFFD each.
std::string truncate_chars(std::string_view text, std::size_t n);

// The text's lines: tabs become two blanks, the line breaks at the end go.
std::vector<std::string> script_lines(std::string_view text);

// Up to `lines` lines of `all` from line `first` on, each cut to `chars` characters, with
// "… (N more lines)" last when lines are left out below.
std::string excerpt_from(const std::vector<std::string>& all, std::size_t first, std::size_t lines, std::size_t chars);

}  // namespace kelm_cli::tui::conflict_handler
