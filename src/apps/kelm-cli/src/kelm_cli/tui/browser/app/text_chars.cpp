/*
 * Walks UTF-8 text one character at a time for counting, decoding and editing. Everything that
 * reads text steps through next_text_char, so the functions agree on where a character ends, even
 * in ill-formed input.
 */
#include "kelm_cli/tui/browser/app/text_chars.h"

#include <utf8proc.h>

#include "kelm/util/utf8_validate.h"

namespace kelm_cli::tui::browser::app {
namespace {

// The length of the character at the start of `text`, and the character (U+FFFD for an
// ill-formed byte).
std::size_t next_text_char(std::string_view text, char32_t& c) {
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &cp);
  // Stepping over one byte on an error keeps the callers' loops moving to the end. Callers pass
  // only non-empty text, so that byte exists.
  if (n <= 0) {
    c = U'\uFFFD';
    return 1;
  }
  c = static_cast<char32_t>(cp);
  return static_cast<std::size_t>(n);
}

}  // namespace

std::vector<char32_t> text_chars(std::string_view text) {
  std::vector<char32_t> chars;
  while (!text.empty()) {
    char32_t c = 0;
    text.remove_prefix(next_text_char(text, c));
    chars.push_back(c);
  }
  return chars;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    char32_t c = 0;
    text.remove_prefix(next_text_char(text, c));
    ++count;
  }
  return count;
}

std::string without_last_char(std::string_view text) {
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Remembers where the current character starts; after the loop that is the last one. For "aé",
    // three bytes long, it ends at 1 and "a" is left.
    last = at;
    char32_t c = 0;
    at += next_text_char(text.substr(at), c);
  }
  return std::string(text.substr(0, last));
}

std::string with_char(std::string_view text, char32_t c) {
  std::string out(text);
  kelm::util::append_utf8(out, c);
  return out;
}

}  // namespace kelm_cli::tui::browser::app
