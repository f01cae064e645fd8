#pragma once
// How the browser shows keys: a chip for the key itself, a hint that pairs a chip with what the
// key does.

#include <string>
#include <string_view>
#include <vector>

#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::browser::render {

// " {key} ", black on cyan, bold.
term::Span key_chip(std::string_view key);

// The key's chip, then " {label}  " in dark gray.
std::vector<term::Span> key_hint(std::string_view key, std::string_view label);

// Secondary text in dark gray.
term::Span hint_text(std::string text);

}  // namespace kelm_cli::tui::browser::render
