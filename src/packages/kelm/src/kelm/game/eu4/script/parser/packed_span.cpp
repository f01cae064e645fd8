/*
 * Stores a box of ranges for a node, in the building arena if there is one, otherwise on the heap.
 */
#include "kelm/game/eu4/script/parser/packed_span.h"

#include <new>

#include "kelm/game/eu4/script/parser/tree_arena.h"

namespace kelm::game::eu4::script::parser {

void PackedSpan::set_new_box(const SpanBox& box) {
  TreeArena* arena = building_arena();
  if (arena == nullptr) return set_box(new SpanBox(box));
  auto* held = ::new (arena->allocate(sizeof(SpanBox))) SpanBox(box);
  std::memcpy(where_, &held, sizeof held);
  // The arena bit makes this 0x1FFFF, so `owns_box` is false and `release_box` leaves the box
  // alone.
  column_length_ = kBoxed | kArenaBox << 16;
}

}  // namespace kelm::game::eu4::script::parser
