/*
 * Makes the styled spans for keys and secondary text; the full hint is put together from the two
 * simpler helpers, so a change to the chip or to the gray reaches the hints as well.
 */
#include "kelm_cli/tui/browser/render/key_hint.h"

#include <fmt/format.h>

#include "kelm_cli/tui/browser/render/theme.h"

namespace kelm_cli::tui::browser::render {

term::Span key_chip(std::string_view key) {
  return term::Span{fmt::format(" {} ", key), chip_style};
}

std::vector<term::Span> key_hint(std::string_view key, std::string_view label) {
  // The two trailing blanks keep hints apart when several are joined in one row.
  return {key_chip(key), hint_text(fmt::format(" {}  ", label))};
}

term::Span hint_text(std::string text) { return term::Span{std::move(text), hint_style}; }

}  // namespace kelm_cli::tui::browser::render
