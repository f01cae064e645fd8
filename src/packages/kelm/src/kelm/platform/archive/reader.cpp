/*
 * Runs the reader's long-list pieces and per-field tasks on the TBB pool; both calls return only
 * once all their work has finished, so the work may hold references to the caller's locals.
 */
#include "kelm/platform/archive/reader.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kelm::platform::archive::detail {

void for_each_piece(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 2048),
                    [&](const tbb::blocked_range<std::size_t>& range) { body(range.begin(), range.end()); });
}

void run_side_by_side(std::vector<std::function<void()>>& tasks) {
  tbb::parallel_for(std::size_t{0}, tasks.size(), [&](std::size_t i) { tasks[i](); });
}

}  // namespace kelm::platform::archive::detail
