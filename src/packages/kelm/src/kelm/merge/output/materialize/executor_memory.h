#pragma once
// The memory a unit's analysis is expected to hold, from the sizes of the files that contribute
// to it: what the executor's budget admits units by, and what a unit too large for the whole
// budget is refused by.

#include <cstdint>
#include <optional>
#include <string>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output::materialize::executor {

// Bytes of memory per byte of contributing source text.
inline constexpr std::uint64_t kMemoryPerSourceByte = 2000;

// 2000 times the summed sizes of every contributing file of the unit's written paths; a file
// that cannot be read, or a path the index does not hold, adds nothing. Saturates.
std::uint64_t estimate_unit_memory(const input::resolve::InventoryDocuments& index,
                                   const model::merge::MergePlanTarget& unit);

// Bytes a merge holds at its peak per byte of the largest file it merges: a definition module of
// one mod file of 2 to 20 MB of script over the base game's folder peaks at 170 to 250 times the
// file; the figure leaves room above that.
inline constexpr std::uint64_t kMergeBytesPerSourceByte = 500;

// Bytes per byte of each further file: copies of one file in many mods mostly read like each
// other, and what reads like the base is lowered once, so 256 mods over one 276 KB file peak
// at about 1 GB, 15 bytes per byte of their sum.
inline constexpr std::uint64_t kMergeBytesPerFurtherSourceByte = 20;

// The largest file that contributes to a unit: the one a reader should know the unit by.
struct UnitSource {
  std::string path;         // the game path
  std::string contributor;  // the mod's label, or the base game's
  std::uint64_t bytes = 0;
  bool is_base_game = false;
};

struct UnitMemory {
  std::uint64_t bytes = 0;  // the need
  std::optional<UnitSource> largest;
};

// What merging the unit alone needs: kMergeBytesPerSourceByte times the size of the largest file
// it merges and kMergeBytesPerFurtherSourceByte times the sizes of the others, the files of a
// file unit's one path or a definition module's input paths (its output is written by the merge,
// so nothing contributes to it); and the largest of those files. A file that cannot be read, or a
// path the index does not hold, adds nothing. Saturates.
UnitMemory unit_memory_need(const input::resolve::InventoryDocuments& index, const model::merge::MergePlanTarget& unit);

}  // namespace kelm::merge::output::materialize::executor
