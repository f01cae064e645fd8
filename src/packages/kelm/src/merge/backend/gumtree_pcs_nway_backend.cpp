/*
 * Answers each unit with a validation error carrying the unit's path as its subject.
 */
#include "merge/backend/gumtree_pcs_nway_backend.h"

namespace kelm::merge::backend {

BackendUnitResult GumtreePcsNwayBackend::analyze(const BackendUnitRequest& request) const {
  return error::MergeError::validation(error::MergeErrorSubject::game(request.unit_path), "not built yet");
}

}  // namespace kelm::merge::backend
