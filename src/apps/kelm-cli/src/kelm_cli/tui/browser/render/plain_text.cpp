/*
 * Joins span texts into lines and lines into one string. The line break goes before each line but
 * the first, so there is none at the end, and no lines give an empty string.
 */
#include "kelm_cli/tui/browser/render/plain_text.h"

namespace kelm_cli::tui::browser::render {

std::string line_text(const term::Line& line) {
  std::string text;
  for (const term::Span& span : line.spans) text += span.text;
  return text;
}

std::string plain_text(const term::Text& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += line_text(lines[i]);
  }
  return text;
}

}  // namespace kelm_cli::tui::browser::render
