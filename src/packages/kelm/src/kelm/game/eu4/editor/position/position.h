#pragma once
// Conversion between editor positions (zero-based line and character) and byte offsets into
// a UTF-8 text. Characters count UTF-16 code units, or bytes when the editor agreed on UTF-8.
//
// Lines end at LF; a CR right before an LF belongs to no line, any other CR is an ordinary
// character. Nothing is clamped: a place that does not exist in the text is absent. One pass,
// no allocation: these run on every keystroke over whole documents.

#include "kelm/game/eu4/script/parser/span.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelm::game::eu4::editor::position {

enum class PositionEncoding : std::uint8_t { Utf16, Utf8 };

struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

// The offset of a position; absent past the line's end, on a line past the last, or inside a
// character (between the halves of a surrogate pair, or inside a UTF-8 sequence).
std::optional<std::size_t> byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character,
                                       PositionEncoding encoding = PositionEncoding::Utf16);

// The position of an offset; absent past the text, inside a UTF-8 sequence, between CR and LF,
// or when a count does not fit 32 bits.
std::optional<Position> position_at(std::string_view text, std::size_t offset,
                                    PositionEncoding encoding = PositionEncoding::Utf16);

// Reads only the span's byte offsets; absent when its start lies after its end or either end
// has no position.
std::optional<Range> range_from_span(std::string_view text, const script::parser::SpanRange& span,
                                     PositionEncoding encoding = PositionEncoding::Utf16);

// The byte length of the first `character` units of line `line`, for cursors that may sit past
// the text: past the line's end it is the line's length plus the units beyond; on a line past
// the text it is `character` itself. A count ending inside a character stops before it.
std::size_t byte_column(std::string_view text, std::uint32_t line, std::uint32_t character,
                        PositionEncoding encoding = PositionEncoding::Utf16);

}  // namespace kelm::game::eu4::editor::position
