#pragma once
// Numeric reduction of diverging scalar values (sum, average, maximum, minimum) and the script
// text of the reduced number, used by the scalar merge policies.

#include <optional>
#include <span>
#include <string>

#include "kelm/game/eu4/content/merge_policies.h"

namespace kelm::game::eu4::content {

// The reduced value of `texts` (in revision order) as script text; none when a text is no
// finite decimal number, the list is empty, or `reducer` is not Sum, Avg, Max or Min.
std::optional<std::string> reduce_numeric_scalars(ScalarMergePolicy reducer, std::span<const std::string> texts);

// The reduction of the mods' changes to one value, for the scalar merge policies. Sum and Avg
// reduce changes, not values: with a base text b the result is b plus the sum (or the average)
// of the changes v - b, each distinct value counted once, so that mods agreeing on a value add
// their change once and a base value is never counted twice. Without a base (every mod added
// the value) they give the value when all agree and none when they diverge: nothing common to
// add to. Max and Min take the largest or smallest value. None also when a text (the base
// included) is no finite decimal number or the list is empty, and when every value has the base's
// sign but the summed changes reach zero or the other sign.
std::optional<std::string> reduce_numeric_changes(ScalarMergePolicy reducer, std::optional<std::string_view> base,
                                                  std::span<const std::string> texts);

// `value` as script text: fixed notation, at most 15 fraction digits between 1e-15 and 1e15,
// the shortest exact form outside; follows the sources' ".5" style when every source has it.
std::optional<std::string> format_reduced_number(std::span<const std::string> texts, double value);

}  // namespace kelm::game::eu4::content
