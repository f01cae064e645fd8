#pragma once
// What surrounds the cursor on its line: the word under it and the assignment it belongs to.
// Everything counts bytes of the line: identifier characters are ASCII, so a word never starts
// or ends inside a character, and index records count columns in bytes too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelm_lsp {

// Line `line` (from 0) of `text` without its line end (a CR before the LF is dropped); none
// past the last line.
std::optional<std::string_view> cursor_line(std::string_view text, std::uint32_t line);

// ASCII letters and digits and `$ - . : @ _`.
bool is_identifier_char(char c);

struct Word {
  std::string_view text;
  std::size_t start = 0;  // byte columns on the line, end exclusive
  std::size_t end = 0;
};

// The run of identifier characters at byte column `column` of `line`, or ending right before it
// (the cursor just after a word); a column past the line counts as its last character. None on
// an empty line or away from any word.
std::optional<Word> word_at(std::string_view line, std::size_t column);

enum class KeyRole { Key, Value };

// The assignment key a word belongs to: the word itself when "=" follows it, else the run of
// identifier characters before the nearest "=" before it on the line.
struct KeyContext {
  std::string_view key;
  KeyRole role = KeyRole::Key;
};

std::optional<KeyContext> key_context(std::string_view line, const Word& word);

// The keys that set a flag: set_{heir,ruler,global,country,consort,province}_flag and
// set_permanent_province_flag.
bool is_flag_setting_key(std::string_view key);

// Whether the value of `key` names a localisation key: always under desc, title, tooltip,
// custom_tooltip and localisation_key; under name when the value has a full stop or a capital
// letter, or ends with _title, _desc, _tt or _tooltip.
bool in_localisation_key_context(std::string_view key, std::string_view value);

}  // namespace kelm_lsp
