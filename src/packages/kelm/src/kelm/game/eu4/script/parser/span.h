#pragma once
// Byte-based source positions over decoded (UTF-8) text. Lines and columns count from 1, the
// column counting bytes; offsets count from 0. A line feed belongs to the line it ends.
//
// Positions are held as 32-bit numbers: trees are kept in memory by the million, and a text
// of 4 GiB or more is refused before parsing (see parse entry points).

#include <cstdint>
#include <iosfwd>

namespace kelm::game::eu4::script::parser {

using SpanInt = std::uint32_t;

struct Span {
  SpanInt line = 1;
  SpanInt column = 1;
  SpanInt offset = 0;

  friend bool operator==(const Span&, const Span&) = default;
};

// `end` is exclusive: the position just after the last byte covered.
struct SpanRange {
  Span start;
  Span end;

  static constexpr SpanRange empty_at(Span at) { return SpanRange{at, at}; }
  bool is_empty() const { return start.offset == end.offset; }

  friend bool operator==(const SpanRange&, const SpanRange&) = default;
};

std::ostream& operator<<(std::ostream& os, const Span& span);
std::ostream& operator<<(std::ostream& os, const SpanRange& range);

}  // namespace kelm::game::eu4::script::parser
