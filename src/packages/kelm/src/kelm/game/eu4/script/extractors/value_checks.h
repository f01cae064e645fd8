#pragma once
// Checks of script values that several extractors share; the editor services check date values
// with `parse_date` too.

#include <string_view>

namespace kelm::game::eu4::script::extractors {

// A game date "year.month.day": three dot-separated parts, each an optional "+" and ASCII digits
// fitting 32 bits unsigned; month 1 to 12, day 1 to 31, any year (0 included).
[[nodiscard]] bool parse_date(std::string_view text);

// An optional "+" and one or more ASCII digits whose value fits 32 bits unsigned and is not 0.
[[nodiscard]] bool is_province_number(std::string_view text);

}  // namespace kelm::game::eu4::script::extractors
