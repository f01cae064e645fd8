#pragma once
// The places a patch acts on, as the DAG protocol tells which pending patches a later change
// overtakes: a node by path and key, one list occurrence by value and identity ordinal, one
// block item by its exact value.

#include <cstdint>
#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::dag_protocol {

struct PatchTouchKey {
  enum class Kind : std::uint8_t { Node, ListItem, BlockItem };
  Kind kind = Kind::Node;
  patch::PatchPath path;
  std::string key;     // empty for block items
  std::string digest;  // list items and block items
  std::uint64_t ordinal = 0;  // list items: the identity ordinal
  friend auto operator<=>(const PatchTouchKey&, const PatchTouchKey&) = default;
};

// A rename gives its old key, then its new one; every other patch one key. A block item's
// digest covers its spans; a list item's is the canonical one, as the patch address has it.
std::vector<PatchTouchKey> patch_touch_keys(const patch::ClausewitzPatch& patch);

}  // namespace kelm::merge::address_patch::dag_protocol
