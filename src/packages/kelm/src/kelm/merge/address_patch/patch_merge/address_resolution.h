#pragma once
// What was decided at one address: a patch to apply, a patch a named policy chose or built, or a
// conflict for the handler.

#include <string>
#include <variant>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/patch_contribution.h"

namespace kelm::merge::address_patch::patch_merge {

namespace resolution {
// Applied as it is; no policy was needed.
struct Patch {
  patch::ClausewitzPatch patch;
  friend bool operator==(const Patch&, const Patch&) = default;
};
// Chosen or built by `policy`; `contributors` are the mod ids the policy considered, in
// contribution order.
struct PolicyPatch {
  std::string policy;
  std::vector<std::string> contributors;
  patch::ClausewitzPatch patch;
  friend bool operator==(const PolicyPatch&, const PolicyPatch&) = default;
};
// Nothing could be decided: the address, every contribution and the reason.
struct Conflict {
  patch::PatchPath path;
  std::string key;
  std::vector<PatchContribution> contributions;
  std::string message;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
}  // namespace resolution

using AddressResolution = std::variant<resolution::Patch, resolution::PolicyPatch, resolution::Conflict>;

}  // namespace kelm::merge::address_patch::patch_merge
