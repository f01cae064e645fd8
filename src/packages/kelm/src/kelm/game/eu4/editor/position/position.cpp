#include "kelm/game/eu4/editor/position/position.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kelm::game::eu4::editor::position {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// UTF-16 units of the character that `lead` starts: two above U+FFFF (a 4-byte sequence).
std::uint32_t utf16_units(char lead) { return static_cast<unsigned char>(lead) >= 0xF0 ? 2 : 1; }

std::size_t find_lf(std::string_view text, std::size_t from) {
  if (from >= text.size()) return kNone;
  const void* hit = std::memchr(text.data() + from, '\n', text.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

// The offset where line `line` starts, or kNone when the text has fewer lines.
std::size_t line_start(std::string_view text, std::uint32_t line) {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t lf = find_lf(text, start);
    if (lf == kNone) return kNone;
    start = lf + 1;
  }
  return start;
}

// Where the content of the line starting at `start` ends: before its LF, or before the CR of
// its CRLF.
std::size_t content_end(std::string_view text, std::size_t start) {
  const std::size_t lf = find_lf(text, start);
  if (lf == kNone) return text.size();
  return lf > start && text[lf - 1] == '\r' ? lf - 1 : lf;
}

// The offset just past the character starting at `at`, not beyond `end`.
std::size_t next_character(std::string_view text, std::size_t at, std::size_t end) {
  ++at;
  while (at < end && is_continuation(text[at])) ++at;
  return at;
}

struct LineWalk {
  std::size_t offset;      // where the walk stopped
  std::uint32_t units;     // units counted up to `offset`
};

// Walks the line content [start, end) until `character` units are counted, the next character
// would pass them, or the content ends.
LineWalk walk_line(std::string_view text, std::size_t start, std::size_t end, std::uint32_t character,
                   PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) {
    std::size_t at = start + std::min<std::size_t>(character, end - start);
    while (at > start && at < end && is_continuation(text[at])) --at;
    return {at, static_cast<std::uint32_t>(at - start)};
  }
  std::size_t at = start;
  std::uint32_t units = 0;
  while (units < character && at < end) {
    const std::uint32_t width = utf16_units(text[at]);
    if (units + width > character) break;
    units += width;
    at = next_character(text, at, end);
  }
  return {at, units};
}

}  // namespace

std::optional<std::size_t> byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character,
                                       PositionEncoding encoding) {
  const std::size_t start = line_start(text, line);
  if (start == kNone) return std::nullopt;
  const LineWalk walk = walk_line(text, start, content_end(text, start), character, encoding);
  if (walk.units != character) return std::nullopt;
  return walk.offset;
}

std::optional<Position> position_at(std::string_view text, std::size_t offset, PositionEncoding encoding) {
  if (offset > text.size()) return std::nullopt;
  if (offset < text.size()) {
    if (is_continuation(text[offset])) return std::nullopt;
    if (text[offset] == '\n' && offset > 0 && text[offset - 1] == '\r') return std::nullopt;
  }
  constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  const std::string_view before = text.substr(0, offset);
  const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  if (lines > kMax32) return std::nullopt;
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t start = last_lf == kNone ? 0 : last_lf + 1;
  std::size_t units = offset - start;
  if (encoding == PositionEncoding::Utf16) {
    units = 0;
    for (std::size_t i = start; i < offset; ++i)
      if (!is_continuation(text[i])) units += utf16_units(text[i]);
  }
  if (units > kMax32) return std::nullopt;
  return Position{static_cast<std::uint32_t>(lines), static_cast<std::uint32_t>(units)};
}

std::optional<Range> range_from_span(std::string_view text, const script::parser::SpanRange& span,
                                     PositionEncoding encoding) {
  if (span.start.offset > span.end.offset) return std::nullopt;
  const auto start = position_at(text, span.start.offset, encoding);
  if (!start) return std::nullopt;
  const auto end = position_at(text, span.end.offset, encoding);
  if (!end) return std::nullopt;
  return Range{*start, *end};
}

std::size_t byte_column(std::string_view text, std::uint32_t line, std::uint32_t character,
                        PositionEncoding encoding) {
  const std::size_t start = line_start(text, line);
  if (start == kNone) return character;
  const std::size_t end = content_end(text, start);
  const LineWalk walk = walk_line(text, start, end, character, encoding);
  const std::size_t length = walk.offset - start;
  if (walk.offset < end || walk.units == character) return length;
  return length + (character - walk.units);
}

}  // namespace kelm::game::eu4::editor::position
