/*
 * Adds per-stage deletion counts to existing dependency rows and looks up a unit request's
 * definition files.
 */
#include "kelm/merge/backend/merge_backend.h"

#include <algorithm>
#include <limits>

namespace kelm::merge::backend {

void add_stage_counts(std::vector<DependencyPairCount>& rows, std::vector<DependencyPairCount> counts) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  for (const DependencyPairCount& count : counts) {
    const auto row = std::ranges::find_if(rows, [&](const DependencyPairCount& r) {
      return r.mod_id == count.mod_id && r.dependency == count.dependency;
    });
    // No row is ever added here; a count whose mod and dependency match no row is dropped.
    if (row == rows.end()) continue;
    // Summing in 64 bits avoids wrapping: 4294967290 plus 10 is stored as 4294967295, not 4.
    row->deleted = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{row->deleted} + count.deleted, kMax));
  }
}

// Returns null for any unit that is not a definition module, so callers must check.
const resolution::conflict_handler::DefinitionSourceFiles* definition_files_of(const BackendUnitRequest& request) {
  const auto* module = std::get_if<DefinitionModuleUnitInput>(&request.input);
  return module != nullptr ? module->definition_files : nullptr;
}

}  // namespace kelm::merge::backend
