#include "kelm/merge/output/materialize/executor_memory.h"
#include "kelm/util/saturating.h"

#include <filesystem>
#include <limits>
#include <system_error>

namespace kelm::merge::output::materialize::executor {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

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
  return total > kSaturated / kMemoryPerSourceByte ? kSaturated : total * kMemoryPerSourceByte;
}

}  // namespace kelm::merge::output::materialize::executor
