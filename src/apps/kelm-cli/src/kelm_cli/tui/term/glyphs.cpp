/*
 * Splits UTF-8 text into glyphs, with utf8proc supplying the decoding and the character widths.
 * display_width adds up the same glyphs that drawing uses, so measured and drawn widths agree.
 */
#include "kelm_cli/tui/term/glyphs.h"

#include <utf8proc.h>

namespace kelm_cli::tui::term {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

bool is_control(utf8proc_int32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f); }

void append_utf8(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t bytes[4];
  const auto n = utf8proc_encode_char(cp, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

}  // namespace

std::vector<Glyph> glyphs(std::string_view text) {
  std::vector<Glyph> out;
  // Each step uses at least one byte and adds at most one glyph, so this is enough room.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(p + at, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    // A bad byte is skipped alone, so decoding resumes at the very next byte.
    at += n > 0 ? static_cast<std::size_t>(n) : 1;
    if (n <= 0) {
      out.push_back(Glyph{std::string(kReplacement), 1});
    } else if (cp == '\t') {
      out.push_back(Glyph{" ", 1});
    } else if (is_control(cp)) {
      // Tested before the width, since a control character of width 0 would otherwise be joined
      // raw to the glyph before it.
      out.push_back(Glyph{std::string(kReplacement), 1});
    } else if (const int width = utf8proc_charwidth(cp); width == 0) {
      // A combining mark joins the character before it; with none before, it has nothing to mark.
      if (!out.empty()) append_utf8(out.back().symbol, cp);
    } else {
      // Widths are held to 1 or 2, the only sizes a buffer's cells can represent.
      Glyph g{{}, static_cast<std::uint8_t>(width >= 2 ? 2 : 1)};
      append_utf8(g.symbol, cp);
      out.push_back(std::move(g));
    }
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (const Glyph& g : glyphs(text)) width += g.width;
  return width;
}

}  // namespace kelm_cli::tui::term
