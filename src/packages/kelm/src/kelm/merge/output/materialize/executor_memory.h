#pragma once
// The memory a unit's analysis is expected to hold, from the sizes of the files that contribute
// to it: what the executor's budget admits units by.

#include <cstdint>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output::materialize::executor {

// Bytes of memory per byte of contributing source text.
inline constexpr std::uint64_t kMemoryPerSourceByte = 2000;

// 2000 times the summed sizes of every contributing file of the unit's written paths; a file
// that cannot be read, or a path the index does not hold, adds nothing. Saturates.
std::uint64_t estimate_unit_memory(const input::resolve::InventoryDocuments& index,
                                   const model::merge::MergePlanTarget& unit);

}  // namespace kelm::merge::output::materialize::executor
