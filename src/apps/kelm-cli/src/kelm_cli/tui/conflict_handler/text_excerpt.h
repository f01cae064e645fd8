#pragma once
// Shortening of the texts the conflict dialog shows: candidate and base-game excerpts of a few
// lines, each cut to a width. Lengths count Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_cli::tui::conflict_handler {

// The text when it has at most `n` characters; else its first n-1 characters and "…". With
// n = 0 the result is "…" alone. Ill-formed bytes count as one U+FFFD each.
std::string truncate_chars(std::string_view text, std::size_t n);

// The first `count` lines, each cut to `width` characters with truncate_chars.
std::vector<std::string> excerpt_lines(const std::vector<std::string>& lines, std::size_t count, std::size_t width);

// At most `lines` lines of at most `chars` characters: tabs become two blanks, the line breaks at
// the end go, and a text longer than `lines` lines ends with "… (N more lines)" in place of the
// lines left out.
std::string excerpt(std::string_view text, std::size_t lines, std::size_t chars);

// The text's lines: tabs become two blanks, the line breaks at the end go.
std::vector<std::string> script_lines(std::string_view text);

// The first line where `text` leaves `base`; 0 when they differ at once or not at all.
std::size_t first_changed_line(const std::vector<std::string>& text, const std::vector<std::string>& base);

// Up to `lines` lines of `all` from line `first` on, each cut to `chars` characters, with
// "… (N more lines)" last when lines are left out below.
std::string excerpt_from(const std::vector<std::string>& all, std::size_t first, std::size_t lines, std::size_t chars);

}  // namespace kelm_cli::tui::conflict_handler
