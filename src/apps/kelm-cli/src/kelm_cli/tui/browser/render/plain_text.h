#pragma once
// Drawn lines as plain text: the pieces' texts without their styles.

#include <string>

#include "kelm_cli/tui/term/text.h"

namespace kelm_cli::tui::browser::render {

// The concatenation of the line's span texts.
std::string line_text(const term::Line& line);

// Every line's plain text, joined by "\n".
std::string plain_text(const term::Text& lines);

}  // namespace kelm_cli::tui::browser::render
