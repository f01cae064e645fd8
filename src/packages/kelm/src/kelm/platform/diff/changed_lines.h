#pragma once
// How the lines of one text stand against another's, as a line diff sees them: which lines are
// outside a longest common subsequence of the two, and where each line sits in the other text.
// Used to point a reader at what sets one version apart.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kelm::platform::diff {

struct LineAlignment {
  std::vector<bool> added;          // per line of the text: no counterpart in the other
  std::vector<std::size_t> before;  // per line of the text: lines of the other that come before it
};

// The alignment of `text` against `other`. A line with a counterpart stands where the counterpart
// does (`before` is its index in `other`); an added line stands after the lines of `other` that
// the diff keeps or removes ahead of it.
LineAlignment align_lines(std::span<const std::string> text, std::span<const std::string> other);

// One flag per line of `text`: true where the line has no counterpart in `other`.
std::vector<bool> lines_not_in(std::span<const std::string> text, std::span<const std::string> other);

}  // namespace kelm::platform::diff
