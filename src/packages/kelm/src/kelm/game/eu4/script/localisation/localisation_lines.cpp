/*
 * Decodes the raw bytes of a localisation file and tells what a single line is: blank, comment,
 * language header or entry. Decoding comes first, because the line tests look at single bytes and
 * would not recognise UTF-16. The header and entry tests expect a line cut at its first non-blank
 * byte, which the indent gives. They return views into that line, so the decoded text must outlive
 * their results.
 */
#include "kelm/game/eu4/script/localisation/localisation_lines.h"

#include "kelm/util/utf8_validate.h"

namespace kelm::game::eu4::script::localisation {
namespace {

using util::append_utf8;

// Strict UTF-16: an odd byte count or an unpaired surrogate rejects the whole text.
bool utf16_to_utf8(std::string_view body, bool little_endian, std::string& out) {
  if (body.size() % 2 != 0) return false;
  out.clear();
  // A starting size only: ASCII text needs half of it, while units from 0x0800 up take three bytes
  // for two and can make the string grow.
  out.reserve(body.size());
  const auto unit_at = [&](std::size_t i) -> std::uint32_t {
    const auto b0 = static_cast<unsigned char>(body[i]);
    const auto b1 = static_cast<unsigned char>(body[i + 1]);
    return little_endian ? (b0 | (b1 << 8)) : ((b0 << 8) | b1);
  };
  for (std::size_t i = 0; i < body.size(); i += 2) {
    const std::uint32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= body.size()) return false;
      const std::uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of two below skips the low half, which would otherwise be refused as unpaired.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    } else {
      append_utf8(out, unit);
    }
  }
  return true;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_localisation_space(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_localisation_space(s[i])) ++i;
  return i;
}

}  // namespace

bool decode_localisation_bytes(std::string_view bytes, LocalisationText& out) {
  out.owned.clear();
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool little_endian = bytes[0] == '\xFF';
    if (!utf16_to_utf8(bytes.substr(2), little_endian, out.owned)) {
      // `owned` may hold the part converted before the bad unit, so the view is emptied rather
      // than pointed at it.
      out.text = {};
      return false;
    }
    out.text = out.owned;
    return true;
  }
  // The view borrows the caller's bytes, which must stay alive as long as `out.text` is used. A
  // UTF-8 mark is still in it; the line splitter removes that.
  out.text = bytes;
  return true;
}

std::size_t localisation_indent(std::string_view line) { return skip_space(line, 0); }

LineClass classify_localisation_line(std::string_view line) {
  const std::size_t i = localisation_indent(line);
  if (i == line.size()) return LineClass::Blank;
  return line[i] == '#' ? LineClass::Comment : LineClass::Content;
}

std::optional<std::string_view> localisation_header_language(std::string_view content) {
  std::string_view s = trim_end(content);
  // Drops a trailing comment. The second trim is needed because the colon must be the last byte:
  // "l_english: # note" becomes "l_english:".
  if (const std::size_t hash = s.find('#'); hash != std::string_view::npos) s = trim_end(s.substr(0, hash));
  // The language admits ASCII only, so a header that passes is valid UTF-8 as a whole.
  if (s.size() < 4 || !s.starts_with("l_") || !s.ends_with(':')) return std::nullopt;
  // Leaves out the two leading bytes and the colon: "l_english:" has 10 bytes, and the 7 from
  // offset 2 are "english".
  const std::string_view language = s.substr(2, s.size() - 3);
  for (const char c : language) {
    if (!is_ascii_alnum(c) && c != '_') return std::nullopt;
  }
  return language;
}

std::optional<std::string_view> localisation_entry_key(std::string_view content) {
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view key = content.substr(0, colon);
  for (const char c : key) {
    if (!is_ascii_alnum(c) && c != '_' && c != '.' && c != '-') return std::nullopt;
  }
  std::size_t i = skip_space(content, colon + 1);
  if (i == content.size()) return std::nullopt;
  // The number after the colon is optional, so both `key:0 "text"` and `key: "text"` pass. A line
  // that ends after the number does not.
  if (is_ascii_digit(content[i])) {
    while (i < content.size() && is_ascii_digit(content[i])) ++i;
    i = skip_space(content, i);
    if (i == content.size()) return std::nullopt;
  }
  // One quote anywhere in the rest is enough; a closing quote is not looked for.
  if (content.find('"', i) == std::string_view::npos) return std::nullopt;
  return key;
}

}  // namespace kelm::game::eu4::script::localisation
