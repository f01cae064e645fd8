/*
 * Pads by characters, not bytes: "■" takes three bytes in UTF-8 but counts as one character, so a
 * label with a box still gets the right number of blanks.
 */
#include "kelm_cli/tui/browser/render/padding.h"

#include "kelm_cli/tui/browser/app/text_chars.h"

namespace kelm_cli::tui::browser::render {

std::string padded_right(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t chars = app::char_count(text);
  // The test also keeps the unsigned subtraction from wrapping when the text is wider than the
  // column.
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

}  // namespace kelm_cli::tui::browser::render
