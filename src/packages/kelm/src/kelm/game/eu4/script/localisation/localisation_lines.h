#pragma once
// The line-level grammar of localisation files, shared by the definition reader and the text
// reader: decoding of the raw bytes, splitting into numbered lines, and the header and entry
// tests. Everything here works on byte views; nothing is copied unless UTF-16 had to be
// converted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::script::localisation {

inline constexpr std::string_view kInvalidUtf16Message = "invalid utf-16 localisation file";

// The text of a localisation file: a view of the input bytes, or of `owned` when the file was
// UTF-16. Not copyable on purpose: `text` may point into `owned`.
struct LocalisationText {
  std::string owned;
  std::string_view text;

  LocalisationText() = default;
  LocalisationText(const LocalisationText&) = delete;
  LocalisationText& operator=(const LocalisationText&) = delete;
};

// UTF-16 (by its byte-order mark) is converted to UTF-8 and must be well formed; any other
// bytes are taken as they stand. Returns false for broken UTF-16, which rejects the file.
[[nodiscard]] bool decode_localisation_bytes(std::string_view bytes, LocalisationText& out);

// Calls `fn(line_number, line)` for every line: cut at line feeds, a carriage return before a
// line feed and one at the very end dropped, the UTF-8 mark of line 1 removed. An empty text is
// one empty line 1; a final line feed does not start another line.
template <typename Fn>
void for_each_localisation_line(std::string_view text, Fn&& fn) {
  std::uint64_t number = 1;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = lf == std::string_view::npos ? text.substr(start) : text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    fn(number, line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
    if (start == text.size()) break;
    ++number;
  }
}

// ASCII white space as the localisation grammar knows it: space, tab, LF, FF, CR.
[[nodiscard]] constexpr bool is_localisation_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Number of leading white-space bytes of a line.
[[nodiscard]] std::size_t localisation_indent(std::string_view line);

enum class LineClass : std::uint8_t { Blank, Comment, Content };

// Classifies a line by its first non-blank byte.
[[nodiscard]] LineClass classify_localisation_line(std::string_view line);

// The language of a header line such as "l_english:" (the line taken from its first non-blank
// byte); none when the line is not a header.
[[nodiscard]] std::optional<std::string_view> localisation_header_language(std::string_view content);

// The key of an entry line such as "key:0 \"text\"" (the line taken from its first non-blank
// byte); none when the line is not a valid entry.
[[nodiscard]] std::optional<std::string_view> localisation_entry_key(std::string_view content);

}  // namespace kelm::game::eu4::script::localisation
