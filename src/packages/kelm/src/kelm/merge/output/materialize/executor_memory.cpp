/*
 * Works out the memory figures for a merge unit from the sizes on disk of the files the inventory
 * index lists under its paths. One figure is a flat multiple of the summed sizes; the other weighs
 * the largest file far more than the rest and also reports which file that is. File contents are
 * not read, and the arithmetic saturates, so huge inputs give a very large need instead of
 * wrapping to a small one.
 */
#include "kelm/merge/output/materialize/executor_memory.h"
#include "kelm/util/saturating.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace kelm::merge::output::materialize::executor {
namespace {

// A module unit is looked up by what it reads, any other unit by what it writes.
std::vector<std::string> merged_paths(const model::merge::MergePlanTarget& unit) {
  std::vector<std::string> out;
  if (const auto* module = std::get_if<model::merge::MergeModuleTarget>(&unit.value)) {
    for (const auto& path : module->input_paths) out.emplace_back(path.as_str());
  } else {
    for (const auto& path : unit.output_paths()) out.emplace_back(path.as_str());
  }
  return out;
}

}  // namespace

std::uint64_t estimate_unit_memory(const input::resolve::InventoryDocuments& index,
                                   const model::merge::MergePlanTarget& unit) {
  std::uint64_t total = 0;
  for (const auto& path : unit.output_paths()) {
    const auto found = index.find(std::string(path.as_str()));
    if (found == index.end()) continue;
    for (const auto& contributor : found->second) {
      std::error_code error;
      const auto size = std::filesystem::file_size(contributor.root / contributor.path, error);
      if (!error) total = util::saturating_add(total, size);
    }
  }
  return util::saturating_mul(total, kMemoryPerSourceByte);
}

UnitMemory unit_memory_need(const input::resolve::InventoryDocuments& index, const model::merge::MergePlanTarget& unit) {
  std::uint64_t total = 0;
  UnitMemory out;
  for (const std::string& path : merged_paths(unit)) {
    const auto found = index.find(path);
    if (found == index.end()) continue;
    for (const auto& contributor : found->second) {
      std::error_code error;
      const auto size = std::filesystem::file_size(contributor.root / contributor.path, error);
      if (error) continue;
      total = util::saturating_add(total, size);
      // The comparison is strict, so of several files of equal size the first one met is kept.
      if (!out.largest || size > out.largest->bytes) out.largest = UnitSource{path, contributor.contributor, size, contributor.is_base_game};
    }
  }
  const std::uint64_t largest = out.largest ? out.largest->bytes : 0;
  // The subtraction cannot underflow, because the total includes the largest file. For files of
  // 100, 40 and 10 bytes the total is 150, and the need is 100 * 500 + 50 * 20 = 51000.
  out.bytes = util::saturating_add(util::saturating_mul(largest, kMergeBytesPerSourceByte),
                                   util::saturating_mul(total - largest, kMergeBytesPerFurtherSourceByte));
  return out;
}

}  // namespace kelm::merge::output::materialize::executor
