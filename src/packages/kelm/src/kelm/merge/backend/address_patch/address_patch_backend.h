#pragma once
// The merge backend that describes each mod's changes to a unit as patches addressed by paths in
// the script tree, computed against the merged state of the mod's dependencies, merges sibling
// mods' patches address by address and applies the result to the base.

#include <string>

#include "kelm/merge/backend/merge_backend.h"

namespace kelm::merge::backend::address_patch {

class AddressPatchBackend final : public MergeBackend {
 public:
  AddressPatchBackend() = default;
  // `key_text` keys the on-disk caches with what the run's base and rules are; the request does
  // not carry it.
  explicit AddressPatchBackend(std::string key_text) : key_text_(std::move(key_text)) {}

  MergeBackendInfo info() const override { return {"Address patch", true, true}; }
  MergeBackendCodes codes() const override { return {0, 2}; }
  BackendUnitResult analyze(const BackendUnitRequest& request) const override;

 private:
  std::string key_text_;
};

}  // namespace kelm::merge::backend::address_patch
