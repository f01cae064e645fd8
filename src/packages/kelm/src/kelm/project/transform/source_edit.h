#pragma once
// One reviewed text edit on a file's decoded text; offsets count UTF-8 bytes, and an edit whose
// start equals its end is an insertion.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelm::project::transform {

struct SourceEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string expected;
  std::string replacement;

  friend bool operator==(const SourceEdit&, const SourceEdit&) = default;
};

// The edits ordered by (start, end), equal ranges kept in the given order.
std::vector<SourceEdit> sorted_by_range(std::span<const SourceEdit> edits);

}  // namespace kelm::project::transform
