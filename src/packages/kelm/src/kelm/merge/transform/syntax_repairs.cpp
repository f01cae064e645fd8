/*
 * Packs the project's source repairs into one transformation without replacement documents,
 * emitted files, entity transform or validation; it acts only through its digest, notes, claimed
 * paths and source bindings.
 */
#include "kelm/merge/transform/syntax_repairs.h"

#include <utility>

namespace kelm::merge::transform {

std::set<model::game_path::GamePathBuf> reviewed_game_paths(std::span<const project::repairs::SourceRepairEntry> entries) {
  std::set<model::game_path::GamePathBuf> paths;
  for (const auto& entry : entries)
    if (auto path = model::game_path::GamePathBuf::parse(entry.file)) paths.insert(std::move(*path));
  // Several repairs of one file collapse to a single path in the set.
  return paths;
}

std::optional<PreparedTransformation> syntax_repairs_transformation(
    std::span<const project::repairs::SourceRepairEntry> repairs, input::ReviewedInputReport applied) {
  // With no repairs, `applied` is dropped together with its lines and bindings.
  if (repairs.empty()) return std::nullopt;
  PreparedTransformation repaired;
  repaired.name = "syntax-repairs";
  repaired.identity = project::repairs::repairs_digest(repairs);
  repaired.notes = std::move(applied.lines);
  repaired.claimed_sources = reviewed_game_paths(repairs);
  repaired.source_bindings = std::move(applied.bindings);
  return repaired;
}

}  // namespace kelm::merge::transform
