#pragma once
// Parent-child-successor constraints: under a parent, one slot directly follows another. A child
// list is the set of its adjacent pairs, framed by a start and an end slot.

#include <compare>
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "kelm/merge/kernel/class_mapping/class_mapping.h"

namespace kelm::merge::kernel::pcs {

using class_mapping::ClassId;

// Start < every node < End; nodes order by class id.
struct PcsSlot {
  enum class Kind : std::uint8_t { Start = 0, Node = 1, End = 2 };
  Kind kind = Kind::Start;
  ClassId id = 0;  // Node only

  static PcsSlot start() { return {Kind::Start, 0}; }
  static PcsSlot node(ClassId id) { return {Kind::Node, id}; }
  static PcsSlot end() { return {Kind::End, 0}; }
  friend auto operator<=>(const PcsSlot&, const PcsSlot&) = default;
};

struct PcsTriple {
  ClassId parent = 0;
  PcsSlot predecessor;
  PcsSlot successor;
  friend auto operator<=>(const PcsTriple&, const PcsTriple&) = default;
};

// The sort key of a slot in the ordering graph: its group, then its position in the base list and
// in each revision list (the largest value where a list does not hold it), then the slot itself.
struct SlotKey {
  std::uint8_t group = 0;
  std::vector<std::uint64_t> positions;
  PcsSlot slot;
  friend auto operator<=>(const SlotKey&, const SlotKey&) = default;
};

std::set<PcsTriple> pcs_triples(ClassId parent, std::span<const ClassId> children);

}  // namespace kelm::merge::kernel::pcs
