/*
 * Answers each unit with a validation error that names the unit's path, whatever else the request
 * holds.
 */
#include "merge/backend/address_patch/address_patch_backend.h"

namespace kelm::merge::backend::address_patch {

BackendUnitResult AddressPatchBackend::analyze(const BackendUnitRequest& request) const {
  return error::MergeError::validation(error::MergeErrorSubject::game(request.unit_path), "not built yet");
}

}  // namespace kelm::merge::backend::address_patch
