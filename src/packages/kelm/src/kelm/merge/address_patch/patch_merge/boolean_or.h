#pragma once
// Condition blocks that mods changed in different ways, merged by accepting any of their
// versions: one OR block whose alternatives are the mods' conditions. The list functions are
// shared with the structured tree merge, which runs them over trigger blocks.
//
// OR and AND blocks are assignments keyed exactly "OR" and "AND" with block values; the blocks
// built here carry zero spans. Comments met while flattening, and all comments of an
// alternative dropped as a duplicate, are moved to a comment list that ends up before the OR
// block.

#include <optional>
#include <span>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/patch_contribution.h"

namespace kelm::merge::address_patch::patch_merge {

using patch::AstStatement;

// The alternatives of a condition list: none for no statement, the items of a lone OR block
// (each flattened again, so nested ORs dissolve), a lone other statement, or one AND block
// holding two or more statements.
std::vector<AstStatement> flatten_or_alternatives(std::vector<AstStatement> statements,
                                                  std::vector<AstStatement>& comments);
// The alternatives in order without those strictly equal to an earlier one.
std::vector<AstStatement> dedup_or_alternatives(std::vector<AstStatement> alternatives,
                                                std::vector<AstStatement>& comments);
// `statements`, then one OR block of the alternatives when there is any, even a single one.
std::vector<AstStatement> wrap_or_block(std::vector<AstStatement> statements, std::vector<AstStatement> alternatives);
// Appends copies of every comment of the statement's tree, depth first, in order.
void collect_comments(const AstStatement& statement, std::vector<AstStatement>& comments);

// One OR of the alternatives of all lists, after their comments; none when no alternative is
// left.
std::optional<std::vector<AstStatement>> merge_or_alternatives(std::vector<std::vector<AstStatement>> lists);
// The boolean OR of one list: several alternatives are wrapped in an OR; a single one stands
// alone (a lone AND block gives its items).
std::vector<AstStatement> merge_boolean_or(std::vector<AstStatement> statements);

// The "boolean_or" strategy of an address: the block assignments of `InsertNode` or
// `ReplaceBlock` contributions become one assignment of `address.key` holding an OR of them,
// in a patch of the first contribution's kind. None when a contribution is of another kind or
// not a block assignment, or fewer than two non-empty blocks remain.
std::optional<patch::ClausewitzPatch> boolean_or(const patch::PatchAddress& address,
                                                 std::span<const PatchContribution> contributions);

}  // namespace kelm::merge::address_patch::patch_merge
