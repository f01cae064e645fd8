#pragma once
// Copying the queued copy-through files into the staging root in one batch, after every unit is
// applied, with start, progress and done lines, then pruning the copies that add nothing.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/run/cross_file_pruning.h"
#include "kelm/merge/run/report_outputs.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::run {

inline constexpr std::size_t kFlushProgressEveryFiles = 5000;
inline constexpr std::chrono::seconds kFlushProgressEvery{2};
// Copies run side by side in batches of this many files, a divisor of the progress step.
inline constexpr std::size_t kFlushBatchFiles = 250;

// Where the flush reads time and writes its lines; tests substitute both.
struct FlushSink {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::string_view line)> write;  // default: standard error
  // Copies one entry's winning file; true when it was cloned. Default: `copy_contributor_file`.
  // Called from several threads at once.
  std::function<std::expected<bool, error::MergeError>(const model::merge::MergePlanEntry&)> copy;
};

// The pruning's candidates are the queued entries' output paths.
std::expected<PruneResult, error::MergeError> flush_copy_through(const input::resolve::InputInventory& inventory,
                                                                 const std::filesystem::path& staging_root,
                                                                 std::span<const model::merge::MergePlanEntry> queued,
                                                                 const CrossFilePruneInputs& pruning,
                                                                 model::merge::MergeReport& report, FlushSink sink = {});

}  // namespace kelm::merge::run
