/*
 * Prints positions and ranges in a readable form that names each field; a range prints its two
 * ends through the operator for single positions.
 */
#include "kelm/game/eu4/script/parser/span.h"

#include <ostream>

namespace kelm::game::eu4::script::parser {

std::ostream& operator<<(std::ostream& os, const Span& span) {
  return os << "Span { line: " << span.line << ", column: " << span.column << ", offset: " << span.offset << " }";
}

std::ostream& operator<<(std::ostream& os, const SpanRange& range) {
  return os << "SpanRange { start: " << range.start << ", end: " << range.end << " }";
}

}  // namespace kelm::game::eu4::script::parser
