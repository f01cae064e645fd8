/*
 * Extracts language, key and value from the bytes of a localisation file. The bytes are decoded to
 * text and the content lines taken in order: a header line sets the current language, and the
 * entries after it are recorded under that language. Entries before the first header are dropped,
 * and bytes that cannot be decoded give an empty list. The results own their strings, since the
 * views used on the way point into the local decoded text.
 */
#include "game/eu4/script/localisation/localisation_entries.h"

#include "game/eu4/script/localisation/localisation_lines.h"

#include <cstdint>

namespace kelm::game::eu4::script::localisation {
namespace {

// UTF-8 with each maximal ill-formed subsequence replaced by U+FFFD (the WHATWG decoder).
std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // The range of the first continuation byte depends on the lead byte: the raised minimum after
    // E0 and F0 shuts out overlong forms, the lowered maximum after ED shuts out surrogates, and
    // the one after F4 code points above U+10FFFF. Later bytes use the full 80 to BF.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      if (b0 == 0xE0) lower = 0xA0;
      if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lower = 0x90;
      if (b0 == 0xF4) upper = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= in.size()) {
        ok = false;
        break;
      }
      const auto b = static_cast<unsigned char>(in[j]);
      if (b < lower || b > upper) {
        ok = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
    }
    if (ok) {
      out.append(in.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    // On failure j stands on the byte that broke the sequence, which is then decoded afresh: E2 82
    // 41 gives one U+FFFD and then `A`. Since j is at least i + 1, the loop always advances.
    i = j;
  }
  return out;
}

std::string_view entry_value(std::string_view line) {
  const std::size_t first = line.find('"');
  const std::size_t last = line.rfind('"');
  // With a single quote the closing one is missing, so the value runs to the end of the line
  // without its trailing space. Otherwise the outermost quotes bound it and inner ones stay: `"a
  // "b" c"` gives `a "b" c`.
  if (first == last) {
    std::string_view rest = line.substr(first + 1);
    while (!rest.empty() && is_localisation_space(rest.back())) rest.remove_suffix(1);
    return rest;
  }
  return line.substr(first + 1, last - first - 1);
}

}  // namespace

std::vector<LocalisationEntry> parse_localisation_entries(std::string_view bytes) {
  std::vector<LocalisationEntry> entries;
  LocalisationText decoded;
  if (!decode_localisation_bytes(bytes, decoded)) return entries;
  std::optional<std::string_view> language;
  for_each_localisation_line(decoded.text, [&](std::uint64_t, std::string_view line) {
    if (classify_localisation_line(line) != LineClass::Content) return;
    const std::string_view content = line.substr(localisation_indent(line));
    if (const auto header = localisation_header_language(content)) {
      language = header;
      return;
    }
    if (!language) return;
    const auto key = localisation_entry_key(content);
    if (!key) return;
    entries.push_back({std::string(*language), std::string(*key), utf8_lossy(entry_value(content))});
  });
  return entries;
}

}  // namespace kelm::game::eu4::script::localisation
