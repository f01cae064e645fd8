/*
 * Compares the two key sources that hold spans by the names in them, because std::span has no
 * operator== and a defaulted comparison would not compile.
 */
#include "kelm/game/eu4/content/merge_policies.h"

#include <algorithm>

namespace kelm::game::eu4::content::key_source {

namespace {
// Order counts: the same names listed differently are unequal.
bool same_names(StaticNames a, StaticNames b) { return std::ranges::equal(a, b); }
}  // namespace

bool operator==(const ContainerChildFieldValue& a, const ContainerChildFieldValue& b) {
  return same_names(a.containers, b.containers) && a.child_key_field == b.child_key_field &&
         same_names(a.child_types, b.child_types);
}

bool operator==(const ChildFieldValue& a, const ChildFieldValue& b) {
  return a.child_key_field == b.child_key_field && same_names(a.child_types, b.child_types);
}

}  // namespace kelm::game::eu4::content::key_source
