/*
 * Reads a localisation file into language, key and text triples. The bytes are decoded first, then
 * each content line either changes the current language or yields an entry under it. Lines before
 * the first header and lines without a readable key are skipped silently.
 */
#include "kelm/game/eu4/script/localisation/localisation_entries.h"

#include "kelm/game/eu4/script/localisation/localisation_lines.h"
#include "kelm/game/eu4/text/utf8.h"

#include <cstdint>

namespace kelm::game::eu4::script::localisation {
namespace {

std::string_view entry_value(std::string_view line) {
  const std::size_t first = line.find('"');
  const std::size_t last = line.rfind('"');
  if (first == last) {
    // Without a quote both searches give npos, and npos + 1 wraps to 0, so the whole line is
    // taken; with a single quote, what follows it is.
    std::string_view rest = line.substr(first + 1);
    while (!rest.empty() && is_localisation_space(rest.back())) rest.remove_suffix(1);
    return rest;
  }
  // Cutting at the outermost quotes keeps inner ones: "a "b" c" gives a "b" c.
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
    std::string value;
    text::decode_utf8_lossy(entry_value(content), value);
    entries.push_back({std::string(*language), std::string(*key), std::move(value)});
  });
  return entries;
}

}  // namespace kelm::game::eu4::script::localisation
