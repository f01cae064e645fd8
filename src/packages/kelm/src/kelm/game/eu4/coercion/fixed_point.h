#pragma once
// Script numbers read the way the game stores them: an integer count of thousandths, so that
// numbers can be compared, summed and reduced without floating point.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::game::eu4::coercion {

// "1" is 1000, "0.5" is 500, "-2.25" is -2250. Digits past the third fraction digit are dropped
// (truncation towards zero). None for anything that is not a plain decimal number or that leaves
// the signed 64-bit range.
std::optional<std::int64_t> script_fixed_point(std::string_view text);

// The text cut to three fraction digits when it is a readable number with more than three;
// none otherwise.
std::optional<std::string> drop_unread_fraction_digits(std::string_view text);

}  // namespace kelm::game::eu4::coercion
