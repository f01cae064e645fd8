#pragma once
// Copies of the winners of copied and overlaid paths, made before their turn while the calling
// thread waits for a long unit's analysis, so that the in-order apply and the copy-through flush
// find them done. Only paths whose final bytes cannot depend on when they are copied qualify:
// the path belongs to one plan entry alone, no transformation may take the unit back, and a
// copy_through path is one the run writes at all.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "kelm/merge/output/materialize/materialized_outputs.h"
#include "kelm/merge/output/materialize/unit_run_context.h"
#include "kelm/merge/plan/merge_plan.h"

namespace kelm::merge::output::materialize {

// Copies per piece of work: they run side by side, and the piece is short enough that a unit
// finishing meanwhile waits little for its apply.
inline constexpr std::size_t kCopiesAheadPerPiece = 64;

class CopiesAhead {
 public:
  // `held_back` names the units that a transformation may claim or take back.
  CopiesAhead(const UnitRunContext& context, std::span<const model::merge::MergePlanEntry> entries,
              const std::function<bool(std::size_t unit)>& held_back);

  // Copies the next piece of qualifying units. An overlay before `turn` was copied at its turn
  // and is skipped; a copy_through unit waits for the flush wherever it is. A copy that fails is
  // left to its turn, which fails the same way or succeeds. False when nothing is left.
  bool copy_piece(std::size_t turn, MaterializedOutputs& outputs);

 private:
  const UnitRunContext& context_;
  std::span<const model::merge::MergePlanEntry> entries_;
  std::vector<std::size_t> units_;  // in plan order
  std::size_t next_ = 0;
};

}  // namespace kelm::merge::output::materialize
