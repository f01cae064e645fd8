/*
 * Strips the verbatim prefix from paths and messages for display, and cuts text from the left to a
 * width in terminal cells.
 */
#include "kelm_cli/tui/browser/render/text_display.h"

#include "kelm_cli/tui/term/glyphs.h"

namespace kelm_cli::tui::browser::render {
namespace {

constexpr std::string_view kVerbatimPrefix = R"(\\?\)";

}  // namespace

std::string path_display(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.starts_with(kVerbatimPrefix)) text.erase(0, kVerbatimPrefix.size());
  return text;
}

std::string message_display(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t at = text.find(kVerbatimPrefix);
    // On the last round `at` is npos, so this takes the whole remainder; it must come before the
    // break or the tail would be lost.
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kVerbatimPrefix.size());
  }
  return out;
}

std::string shortened_from_left(std::string_view text, std::size_t width) {
  if (term::display_width(text) <= width) return std::string(text);
  if (width == 0) return {};
  const std::vector<term::Glyph> shown = term::glyphs(text);
  // Width 5 with `abcdefgh`: one cell goes to the ellipsis, the walk back from the end keeps
  // `efgh`, and the result is `…efgh`.
  std::size_t used = 1;  // the ellipsis
  std::size_t first = shown.size();
  while (first > 0 && used + shown[first - 1].width <= width) used += shown[--first].width;
  std::string out = "…";
  for (std::size_t i = first; i < shown.size(); ++i) out += shown[i].symbol;
  return out;
}

}  // namespace kelm_cli::tui::browser::render
