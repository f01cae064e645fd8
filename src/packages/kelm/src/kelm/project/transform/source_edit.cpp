/*
 * Copies the edits and orders them by start, then end; the stable sort keeps edits with equal
 * ranges in their input order.
 */
#include "kelm/project/transform/source_edit.h"

#include <algorithm>
#include <utility>

namespace kelm::project::transform {

std::vector<SourceEdit> sorted_by_range(std::span<const SourceEdit> edits) {
  std::vector<SourceEdit> out(edits.begin(), edits.end());
  std::stable_sort(out.begin(), out.end(),
                   [](const SourceEdit& a, const SourceEdit& b) { return std::pair(a.start, a.end) < std::pair(b.start, b.end); });
  return out;
}

}  // namespace kelm::project::transform
