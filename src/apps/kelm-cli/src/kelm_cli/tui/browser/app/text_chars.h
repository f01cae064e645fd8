#pragma once
// Characters of the browser's texts, counted and edited as Unicode scalar values: the search
// line loses its last character on Backspace, and copied texts are counted in characters.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelm_cli::tui::browser::app {

// The scalar values of the text; each ill-formed byte counts as one U+FFFD.
std::vector<char32_t> text_chars(std::string_view text);

std::size_t char_count(std::string_view text);

// The text without its last character (the empty text stays empty).
std::string without_last_char(std::string_view text);

// The text with one character appended.
std::string with_char(std::string_view text, char32_t c);

}  // namespace kelm_cli::tui::browser::app
