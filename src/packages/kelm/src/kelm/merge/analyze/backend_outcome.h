#pragma once
// A merge backend's answer for one unit in the form the run's apply step reads: merged text with
// its side records, open conflicts, or a failure.

#include "kelm/merge/backend/merge_backend.h"
#include "kelm/merge/output/materialize/unit_analysis.h"

namespace kelm::model::merge {

// `provenance`: the per-definition sources are also recorded for the provenance sidecar.
kelm::merge::output::materialize::StructuralOutcome structural_outcome(kelm::merge::backend::BackendUnitResult result,
                                                                       bool provenance);
kelm::merge::output::materialize::ModuleOutcome module_outcome(kelm::merge::backend::BackendUnitResult result,
                                                               bool provenance);

}  // namespace kelm::model::merge
