#pragma once
// A conflict no rule of the merge settled, put to the unit's conflict handler, and what each of
// its answers does to the outcome under construction.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/address_patch/patch_merge/sibling_merge_outcome.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/resolution/conflict_handler.h"

namespace kelm::merge::address_patch::patch_merge {

using ::kelm::merge::resolution::conflict_handler::ConflictHandler;

// A pick appends the picked patch to `resolved`; a deferral, or a pick of a candidate that no
// longer exists (reported on standard error), appends the conflict to `unresolved`; whole-file
// answers are recorded by file. An abort is the validation error naming the address.
std::expected<void, error::MergeError> ask_conflict_handler(SiblingMergeOutcome& outcome, ConflictHandler& handler,
                                                            std::string_view file, const patch::PatchAddress& address,
                                                            std::vector<PatchContribution> contributions,
                                                            std::string reason);

// The path joined with "/", then "/" and the key; the key alone for an empty path, the path
// alone for an empty key.
std::string patch_address_text(const patch::PatchAddress& address);

}  // namespace kelm::merge::address_patch::patch_merge
