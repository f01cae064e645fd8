#pragma once
// Numeric reduction of diverging scalar values (sum, average, maximum, minimum) and the script
// text of the reduced number, used by the scalar merge policies.

#include <optional>
#include <span>
#include <string>

#include "game/eu4/content/merge_policies.h"

namespace kelm::game::eu4::content {

// The reduced value of `texts` (in revision order) as script text; none when a text is no
// finite decimal number, the list is empty, or `reducer` is not Sum, Avg, Max or Min.
std::optional<std::string> reduce_numeric_scalars(ScalarMergePolicy reducer, std::span<const std::string> texts);

// `value` as script text: fixed notation, at most 15 fraction digits between 1e-15 and 1e15,
// the shortest exact form outside; follows the sources' ".5" style when every source has it.
std::optional<std::string> format_reduced_number(std::span<const std::string> texts, double value);

}  // namespace kelm::game::eu4::content
