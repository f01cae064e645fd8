#pragma once
// A node's source range in 12 bytes. Nearly every range a parser gives a node lies on one line
// and is short, so its end follows from its start and its length; a block's end is kept with its
// statements instead. A range that does not fit (a string running over lines, a column or a
// length of 65535 or more, a key on another line than its value, a range given by hand) is kept
// whole in a heap box, which the node owns.

#include <cstdint>
#include <cstring>

#include "game/eu4/script/parser/span.h"

namespace kelm::game::eu4::script::parser {

// The ranges of a node whose ranges do not pack. A value uses `value` only; a statement whose
// key or own range does not pack keeps them beside its value's.
struct SpanBox {
  SpanRange value;
  SpanRange key;
  SpanRange statement;
};

class PackedSpan {
 public:
  // Whether `range` can be held as a start and a length on one line.
  static bool fits_on_line(SpanRange range) {
    return range.start.line == range.end.line && range.start.column < kBoxed && range.end.offset >= range.start.offset &&
           range.end.offset - range.start.offset < kBoxed &&
           range.end.column - range.start.column == range.end.offset - range.start.offset;
  }
  // Whether `start` can be held (the start of a block, whose end is kept elsewhere).
  static bool fits_start(Span start) { return start.column < kBoxed; }

  // Precondition: `fits_on_line(range)`.
  void set_line_range(SpanRange range) {
    set_start(range.start);
    length_ = static_cast<std::uint16_t>(range.end.offset - range.start.offset);
  }
  // Precondition: `fits_start(start)`.
  void set_start(Span start) {
    where_[0] = start.line;
    where_[1] = start.offset;
    column_ = static_cast<std::uint16_t>(start.column);
    length_ = 0;
  }
  // The range from `offset` to `offset + length` on `line`, starting at `column`, if the numbers
  // fit; false (and nothing set) otherwise.
  bool set_on_line(SpanInt line, SpanInt column, SpanInt offset, SpanInt length) {
    if (column >= kBoxed || length >= kBoxed) return false;
    where_[0] = line;
    where_[1] = offset;
    column_ = static_cast<std::uint16_t>(column);
    length_ = static_cast<std::uint16_t>(length);
    return true;
  }
  // Takes `box`, which the owner frees with `release_box`.
  void set_box(SpanBox* box) {
    std::memcpy(where_, &box, sizeof box);
    column_ = kBoxed;
  }

  bool is_boxed() const { return column_ == kBoxed; }
  Span start() const { return Span{where_[0], column_, where_[1]}; }
  SpanRange line_range() const {
    return SpanRange{start(), Span{where_[0], static_cast<SpanInt>(column_ + length_), where_[1] + length_}};
  }
  SpanBox* box() const {
    SpanBox* b;
    std::memcpy(&b, where_, sizeof b);
    return b;
  }
  void release_box() {
    if (is_boxed()) delete box();
  }

 private:
  static constexpr std::uint16_t kBoxed = 0xFFFF;

  // Unboxed: the start's line and offset. Boxed: the box's address.
  SpanInt where_[2] = {1, 0};
  std::uint16_t column_ = 1;
  std::uint16_t length_ = 0;
};

static_assert(sizeof(PackedSpan) == 12);

}  // namespace kelm::game::eu4::script::parser
