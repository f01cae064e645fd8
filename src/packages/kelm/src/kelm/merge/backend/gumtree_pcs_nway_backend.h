#pragma once
// The tree backend: each structured unit runs through the vanilla lineage and the DAG merge of
// semantic trees, its conflicts are settled by the unit's rules (and, when the run has one, by
// the run's handler), and the merged statements are checked against the base game and written.

#include "kelm/merge/backend/merge_backend.h"

namespace kelm::merge::backend {

class GumtreePcsNwayBackend final : public MergeBackend {
 public:
  MergeBackendInfo info() const override { return {"GumTree + PCS N-way", false, false}; }
  MergeBackendCodes codes() const override { return {1, 0}; }
  BackendUnitResult analyze(const BackendUnitRequest& request) const override;
};

}  // namespace kelm::merge::backend
