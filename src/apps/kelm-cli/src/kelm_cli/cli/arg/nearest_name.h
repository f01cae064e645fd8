#pragma once
// The name a mistyped word most likely meant, for "did you mean" hints.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelm_cli::cli::arg {

// Edits (insertion, deletion, substitution, or swapping two neighbours) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The name of `names` closest to `word`, when it is close enough to be a typo of it: at most one
// edit for words shorter than five characters, two for longer ones; ties go to the earlier name.
std::optional<std::string> nearest_name(std::string_view word, std::span<const std::string> names);

}  // namespace kelm_cli::cli::arg
