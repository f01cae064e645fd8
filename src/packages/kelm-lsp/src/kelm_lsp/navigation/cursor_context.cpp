/*
 * Reads the text around a cursor without parsing the script: first the line is cut out, then the
 * word on it, then the assignment key that the word belongs to. The last two predicates sort such
 * keys by what their values name. Results are views into the text passed in, so that text must
 * outlive them.
 */
#include "kelm_lsp/navigation/cursor_context.h"

#include "kelm/game/eu4/editor/position/position.h"
#include "kelm/util/white_space.h"

#include <algorithm>
#include <array>

namespace kelm_lsp {

std::optional<std::string_view> cursor_line(std::string_view text, std::uint32_t line) {
  namespace position = kelm::game::eu4::editor::position;
  const auto line_start = position::byte_offset(text, line, 0, position::PositionEncoding::Utf8);
  if (!line_start) return std::nullopt;
  const std::size_t start = *line_start;
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) return text.substr(start);
  // The test against `start` keeps an empty line from looking at a byte of the line before.
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

bool is_identifier_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) return true;
  return c == '$' || c == '-' || c == '.' || c == ':' || c == '@' || c == '_';
}

std::optional<Word> word_at(std::string_view line, std::size_t column) {
  if (line.empty()) return std::nullopt;
  // Clamping makes a column past the end look at the last byte, which exists because the empty
  // line has already been turned away.
  std::size_t i = std::min(column, line.size() - 1);
  if (!is_identifier_char(line[i])) {
    // Covers a cursor just after a word: in `id = x`, column 2 is the blank, so the scan steps
    // back to `d` and finds the word from 0 to 2. Column 3 has a blank before it and gives none.
    if (i == 0 || !is_identifier_char(line[i - 1])) return std::nullopt;
    --i;
  }
  std::size_t start = i;
  while (start > 0 && is_identifier_char(line[start - 1])) --start;
  std::size_t end = i + 1;
  while (end < line.size() && is_identifier_char(line[end])) ++end;
  return Word{line.substr(start, end - start), start, end};
}

std::optional<KeyContext> key_context(std::string_view line, const Word& word) {
  const std::string_view after = kelm::util::trim_unicode_white_space(line.substr(word.end));
  if (after.starts_with('=')) return KeyContext{word.text, KeyRole::Key};
  // The nearest `=` to the left decides, also inside a block: in `a = { b c }` the word `c`
  // belongs to `a`, as a value.
  const std::size_t equals = line.substr(0, word.start).rfind('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  const std::string_view before = kelm::util::trim_unicode_white_space_end(line.substr(0, equals));
  std::size_t start = before.size();
  while (start > 0 && is_identifier_char(before[start - 1])) --start;
  // What stands before the `=` does not end in an identifier character, for instance a closing
  // quote, so there is no key to name.
  if (start == before.size()) return std::nullopt;
  return KeyContext{before.substr(start), KeyRole::Value};
}

bool is_flag_setting_key(std::string_view key) {
  static constexpr std::array<std::string_view, 7> kSetters = {
      "set_heir_flag",    "set_ruler_flag",    "set_global_flag",           "set_country_flag",
      "set_consort_flag", "set_province_flag", "set_permanent_province_flag"};
  return std::ranges::find(kSetters, key) != kSetters.end();
}

bool in_localisation_key_context(std::string_view key, std::string_view value) {
  if (key == "desc" || key == "title" || key == "tooltip" || key == "custom_tooltip" || key == "localisation_key")
    return true;
  // A `name` value counts only when it has the shape of a localisation key: `foo_tt` and `foo.1`
  // do, plain `foo` does not.
  if (key != "name") return false;
  if (value.find('.') != std::string_view::npos) return true;
  if (std::ranges::any_of(value, [](char c) { return c >= 'A' && c <= 'Z'; })) return true;
  return value.ends_with("_title") || value.ends_with("_desc") || value.ends_with("_tt") ||
         value.ends_with("_tooltip");
}

}  // namespace kelm_lsp
