#pragma once
// A node's source range in 12 bytes. Nearly every range a parser gives a node lies on one line
// and is short, so its end follows from its start and its length; a block's end is kept with its
// statements instead. A range that does not fit (a string running over lines, a column or a
// length of 65535 or more, a key on another line than its value, a range given by hand) is kept
// whole in a heap box, which the node owns.

#include <cstdint>
#include <cstring>

#include "kelm/game/eu4/script/parser/span.h"

namespace kelm::game::eu4::script::parser {

// The ranges of a node whose ranges do not pack. A value uses `value` only; a statement whose
// key or own range does not pack keeps them beside its value's.
struct SpanBox {
  SpanRange value;
  SpanRange key;
  SpanRange statement;
};

// Each part is written with one store as wide as the reads that follow it (a node is moved right
// after it is built, and a narrow store read back wider stalls the processor).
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
    set(range.start.line, range.start.offset, range.start.column, range.end.offset - range.start.offset);
  }
  // Precondition: `fits_start(start)`.
  void set_start(Span start) { set(start.line, start.offset, start.column, 0); }
  // The range from `offset` to `offset + length` on `line`, starting at `column`, if the numbers
  // fit; false (and nothing set) otherwise.
  bool set_on_line(SpanInt line, SpanInt column, SpanInt offset, SpanInt length) {
    if (column >= kBoxed || length >= kBoxed) return false;
    set(line, offset, column, length);
    return true;
  }
  // Takes `box`, which the owner frees with `release_box`.
  void set_box(SpanBox* box) {
    std::memcpy(where_, &box, sizeof box);
    column_length_ = kBoxed;
  }
  // Boxes `box` in the arena nodes are being built in, or on the heap when there is none.
  void set_new_box(const SpanBox& box);

  bool is_boxed() const { return column() == kBoxed; }
  Span start() const { return Span{line(), column(), offset()}; }
  SpanRange line_range() const {
    return SpanRange{start(), Span{line(), column() + length(), offset() + length()}};
  }
  SpanBox* box() const {
    SpanBox* b;
    std::memcpy(&b, where_, sizeof b);
    return b;
  }
  // Whether the box is the node's to free (not one in a tree's arena).
  bool owns_box() const { return column_length_ == kBoxed; }
  void release_box() {
    if (owns_box()) delete box();
  }

 private:
  static constexpr SpanInt kBoxed = 0xFFFF;
  static constexpr SpanInt kArenaBox = 1;

  void set(SpanInt line, SpanInt offset, SpanInt column, SpanInt length) {
    const std::uint64_t where = static_cast<std::uint64_t>(line) | static_cast<std::uint64_t>(offset) << 32;
    std::memcpy(where_, &where, sizeof where);
    column_length_ = column | length << 16;
  }
  SpanInt line() const { return where_[0]; }
  SpanInt offset() const { return where_[1]; }
  SpanInt column() const { return column_length_ & 0xFFFF; }
  SpanInt length() const { return column_length_ >> 16; }

  // Unboxed: the start's line in the low half, its offset in the high half. Boxed: the box's
  // address. Two 32-bit words, so that the object packs at 4-byte alignment.
  SpanInt where_[2] = {1, 0};
  // The start's column in the low 16 bits (all ones when boxed), the length in the high 16 (when
  // boxed, `kArenaBox` for a box in a tree's arena, which is not freed with the node).
  std::uint32_t column_length_ = 1;
};

static_assert(sizeof(PackedSpan) == 12);

}  // namespace kelm::game::eu4::script::parser
