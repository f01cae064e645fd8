/*
 * Renders a TOML error as text: position, key chain, the source line with carets under the range,
 * then the message, leaving out whatever the error does not carry.
 */
#include "kelm/platform/toml/toml_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace kelm::platform::toml {
namespace {

// The text of line `line` (from 1) without its line break, or nothing past the end.
std::optional<std::string_view> source_line(std::string_view text, std::uint32_t line) {
  // Skips `line - 1` line breaks; running out of them means the line does not exist. The result is
  // a view into `text`.
  std::size_t start = 0;
  for (std::uint32_t n = 1; n < line; ++n) {
    const auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
  auto end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  auto out = text.substr(start, end - start);
  // Files with CRLF line ends leave a carriage return before the break.
  if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
  return out;
}

}  // namespace

std::string TomlError::dotted_path() const {
  std::string out;
  for (const auto& segment : key_path_) {
    if (!out.empty() && !segment.starts_with('[')) out += '.';
    out += segment;
  }
  return out;
}

std::string TomlError::display() const {
  if (!range_) return message_;
  const auto [begin, end] = *range_;
  std::string out = fmt::format("TOML parse error at line {}, column {}", begin.line, begin.column);
  if (!key_path_.empty()) out += fmt::format(", in `{}`", dotted_path());
  out += '\n';
  const auto line = source_ ? source_line(*source_, begin.line) : std::nullopt;
  if (line) {
    const std::string gutter(fmt::formatted_size("{}", begin.line), ' ');
    // Columns 5 to 8 on one line give three carets; an empty range or one spanning lines gets a
    // single caret.
    const std::uint32_t width =
        end.line == begin.line && end.column > begin.column ? end.column - begin.column : 1;
    out += fmt::format("{} |\n{} | {}\n{} | {}{}\n", gutter, begin.line, *line, gutter,
                       std::string(begin.column > 0 ? begin.column - 1 : 0, ' '),
                       std::string(width, '^'));
  }
  out += message_;
  return out;
}

}  // namespace kelm::platform::toml
