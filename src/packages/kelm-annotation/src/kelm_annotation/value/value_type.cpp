/*
 * Names each kind twice: describe gives wording for people, filled in with bounds, options or the
 * element's own description, and value_type_tag gives a fixed tag for programs.
 */
#include "kelm_annotation/value/value_type.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kelm_annotation::value {

std::string ValueType::describe() const {
  switch (kind) {
    case Kind::Date: return "date";
    case Kind::Tag: return "country tag";
    case Kind::EventId: return "event ID";
    case Kind::Text: return "string";
    case Kind::Integer: return fmt::format("integer ({}..={})", min, max);
    case Kind::Bool: return "yes | no";
    case Kind::Choice: return fmt::format("{}", fmt::join(options, " | "));
    case Kind::Identifiers: return "names";
    case Kind::Effects: return "effect block";
    case Kind::Conditions: return "trigger block";
    // Doubled braces are fmt's escape for single ones, so a list of dates gives "{ date ... }".
    // The recursion needs a non-null element.
    case Kind::List: return fmt::format("{{ {} ... }}", element->describe());
  }
  return {};
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view value_type_tag(ValueType::Kind kind) {
  switch (kind) {
    case ValueType::Kind::Date: return "date";
    case ValueType::Kind::Tag: return "tag";
    case ValueType::Kind::EventId: return "event_id";
    case ValueType::Kind::Text: return "text";
    case ValueType::Kind::Integer: return "integer";
    case ValueType::Kind::Bool: return "bool";
    case ValueType::Kind::Choice: return "choice";
    case ValueType::Kind::Identifiers: return "identifiers";
    case ValueType::Kind::Effects: return "effects";
    case ValueType::Kind::Conditions: return "conditions";
    case ValueType::Kind::List: return "list";
  }
  // Reached only for a number outside the enumerators, which gives an empty tag.
  return {};
}

}  // namespace kelm_annotation::value
