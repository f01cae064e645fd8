/*
 * Compares two scopes field by field, then up their parent chains.
 */
#include "kelm/game/eu4/gui/context/gui_scope.h"

namespace kelm::game::eu4::gui::context {

bool operator==(const GuiScope& a, const GuiScope& b) {
  if (a.kind != b.kind || a.host != b.host || a.text != b.text) return false;
  // A shared parent, or none on both sides, ends the recursion.
  if (a.parent == b.parent) return true;
  return a.parent && b.parent && *a.parent == *b.parent;
}

}  // namespace kelm::game::eu4::gui::context
