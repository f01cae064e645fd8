/*
 * Prints an edit as one line of text; the replacement goes between the quotes exactly as held,
 * with no escaping.
 */
#include "game/eu4/script/parser/repair_text_edit.h"

#include <ostream>

namespace kelm::game::eu4::script::parser {

std::ostream& operator<<(std::ostream& os, const RepairTextEdit& edit) {
  return os << "RepairTextEdit { replacement: \"" << edit.replacement << "\", start: " << edit.start
            << ", length: " << edit.length << " }";
}

}  // namespace kelm::game::eu4::script::parser
