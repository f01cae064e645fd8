#pragma once
// Patches replayed onto a baseline's statements. A patch finds its target as the diff named it:
// by the statement's merge key under the family's rule, by the occurrence among statements with
// that key and, for list items, by value. Application never fails and never reports: a patch
// whose target is missing does nothing.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/merge/address_patch/patch/keyed_statements.h"

namespace kelm::merge::address_patch {

using patch::ClausewitzPatch;
using patch::MergeKeySource;
using patch::PatchPath;
using patch::next_key_source;

// The identity a patch's key must equal to reach `statement` at `path`; none for items and
// comments, and under a field-value rule for a block without the field.
std::optional<std::string> statement_identity(const patch::AstStatement& statement, const MergeKeySource& source,
                                              const PatchPath& path);

// At the top level, the nested rule following `key_source`.
std::vector<patch::AstStatement> apply_patches(std::span<const patch::AstStatement> statements,
                                               std::span<const ClausewitzPatch> patches,
                                               const MergeKeySource& key_source);

// The patches whose path is `path` act on `statements`; longer paths below it descend into the
// blocks they name. The result is the baseline in its order with removals, edits and list-item
// insertions in place, then created containers, then new nodes, list items of new keys and
// block items in patch order.
std::vector<patch::AstStatement> apply_patches_at_path(std::span<const patch::AstStatement> statements,
                                                       std::span<const ClausewitzPatch> patches, const PatchPath& path,
                                                       const MergeKeySource& key_source,
                                                       const MergeKeySource& nested_key_source);

}  // namespace kelm::merge::address_patch
