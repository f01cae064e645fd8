#include "kelm_cli/tui/browser/app/shell_words.h"

#include <algorithm>

#include "kelm/util/white_space.h"
#include "kelm_cli/tui/browser/app/text_chars.h"

namespace kelm_cli::tui::browser::app {
namespace {

// Characters that end a word, start an expansion or a quote, or escape inside double quotes.
constexpr std::string_view kShellSpecial = "$`\\!;|&<>()'\"";

std::string shell_single_quoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string shell_word(std::string_view word) {
  if (word.find_first_of(kShellSpecial) != std::string_view::npos) return shell_single_quoted(word);
  const std::vector<char32_t> chars = text_chars(word);
  if (std::ranges::any_of(chars, [](char32_t c) { return kelm::util::is_unicode_white_space(c); }))
    return "\"" + std::string(word) + "\"";
  return std::string(word);
}

}  // namespace kelm_cli::tui::browser::app
