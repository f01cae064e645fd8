#pragma once
// Diverging blocks combined without diffing them: the union of every distinct statement, the
// merge of named containers (blocks told apart by key and `name` child) container by container
// under the family's named-container policy, and GUI windows stacked as scroll layers. Each
// gives one patch, or nothing when it does not apply.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/patch_contribution.h"

namespace kelm::merge::address_patch::patch_merge {

using game::eu4::content::MergePolicies;
using game::eu4::content::NamedContainerPolicy;
using patch::AstStatement;

// Every distinct statement of the base block and of each mod's new block.
std::optional<patch::ClausewitzPatch> union_block(std::span<const PatchContribution> contributions);
// Replacements of one base block whose statements are named containers.
std::optional<patch::ClausewitzPatch> named_container_union(std::span<const PatchContribution> contributions,
                                                            const MergePolicies& policies);
// Inserted windows folded into one scrolling window.
std::optional<patch::ClausewitzPatch> scroll_stack(std::span<const PatchContribution> contributions);

struct NamedContainerInput {
  std::string mod_id;
  std::vector<AstStatement> statements;  // of the mod's new block
};
std::optional<std::vector<AstStatement>> merge_named_containers(std::span<const AstStatement> base,
                                                                 std::span<const NamedContainerInput> inputs,
                                                                 NamedContainerPolicy policy);

// The key and, for a block, the text of its first direct scalar `name`; none for items and
// comments. Encoded as one text so that it can key a hash table.
std::optional<std::string> block_identity(const AstStatement& statement);
// At least one keyed block, and keyed blocks that share an identity are structurally equal.
bool has_named_block_identities(std::span<const AstStatement> statements);
// The same without requiring a keyed block.
bool named_block_identities_consistent(std::span<const AstStatement> statements);

// Appends the statements whose canonical digest is not yet in `seen`.
void union_add_statements(std::span<const AstStatement> statements, std::unordered_set<std::string>& seen,
                          std::vector<AstStatement>& out);
// Appends copies of the statements that have no loosely equal statement in `out` yet (any
// comment equals any comment).
void push_unique_statements(std::span<const AstStatement> statements, std::vector<AstStatement>& out);
// Whether every statement with scalar content of b's block has a loosely equal one in a's block;
// for statements that are not both blocks, whether they are loosely equal.
bool block_contains(const AstStatement& a, const AstStatement& b);

// The text with every character other than an ASCII letter or digit turned into "_".
void push_identifier_text(std::string_view text, std::string& out);
// Copies with each direct scalar `name` rewritten to "{name}_{suffix}", keeping its quoting.
std::vector<AstStatement> suffix_name_children(std::span<const AstStatement> statements, std::string_view suffix);

}  // namespace kelm::merge::address_patch::patch_merge
