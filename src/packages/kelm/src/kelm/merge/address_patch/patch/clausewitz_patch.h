#pragma once
// The addressed edit of one script file: what one mod changed at one place of the statement
// tree, as the diff produces it, the sibling merge groups it and the application replays it.
//
// The variant order is fixed: the binary encoding writes a patch's index in this list.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm::merge::address_patch::patch {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

// The keys of the nested assignments that lead from the top level to the block an edit acts
// in; empty for the top level.
using PatchPath = std::vector<std::string>;

// Where a new occurrence of a repeated key goes: before the baseline occurrence `source_slot`
// (their count when it goes after all of them), as occurrence `target_ordinal` of the mod's.
struct ListItemInsertion {
  std::uint64_t source_slot = 0;
  std::uint64_t target_ordinal = 0;
  friend bool operator==(const ListItemInsertion&, const ListItemInsertion&) = default;
};

// Which baseline occurrence of a repeated key: `identity_ordinal` earlier occurrences have an
// equal value; it is occurrence `source_ordinal` of the key.
struct ListItemOccurrence {
  std::uint64_t identity_ordinal = 0;
  std::uint64_t source_ordinal = 0;
  friend bool operator==(const ListItemOccurrence&, const ListItemOccurrence&) = default;
};

// A new occurrence in the mod's block: `identity_ordinal` earlier occurrences there have an
// equal value. Only the identity ordinal enters the address.
struct ListItemTarget {
  std::uint64_t identity_ordinal = 0;
  ListItemInsertion insertion;
  friend bool operator==(const ListItemTarget&, const ListItemTarget&) = default;
};

// Equality of the variants is structural and sees spans: two patches that say the same thing
// from different source positions differ (the value equalities of value_comparison.h do not).
struct SetValue {
  PatchPath path;
  std::string key;
  AstValue old_value;
  AstValue new_value;
  friend bool operator==(const SetValue&, const SetValue&) = default;
};
struct RemoveNode {
  PatchPath path;
  std::string key;
  AstStatement removed;
  friend bool operator==(const RemoveNode&, const RemoveNode&) = default;
};
struct InsertNode {
  PatchPath path;
  std::string key;
  AstStatement statement;
  friend bool operator==(const InsertNode&, const InsertNode&) = default;
};
struct AppendListItem {
  PatchPath path;
  std::string key;
  AstValue value;
  ListItemTarget target_occurrence;
  friend bool operator==(const AppendListItem&, const AppendListItem&) = default;
};
struct RemoveListItem {
  PatchPath path;
  std::string key;
  AstValue value;
  ListItemOccurrence source_occurrence;
  friend bool operator==(const RemoveListItem&, const RemoveListItem&) = default;
};
struct ReplaceBlock {
  PatchPath path;
  std::string key;
  AstStatement old_statement;
  AstStatement new_statement;
  friend bool operator==(const ReplaceBlock&, const ReplaceBlock&) = default;
};
// `path` ends with the key of the assignment whose block holds the items.
struct AppendBlockItem {
  PatchPath path;
  AstValue value;
  friend bool operator==(const AppendBlockItem&, const AppendBlockItem&) = default;
};
struct RemoveBlockItem {
  PatchPath path;
  AstValue value;
  friend bool operator==(const RemoveBlockItem&, const RemoveBlockItem&) = default;
};
struct Rename {
  PatchPath path;
  std::string old_key;
  std::string new_key;
  friend bool operator==(const Rename&, const Rename&) = default;
};

// A patch owns its texts and trees: copying it is a deep copy.
using ClausewitzPatch = std::variant<SetValue, RemoveNode, InsertNode, AppendListItem, RemoveListItem, ReplaceBlock,
                                     AppendBlockItem, RemoveBlockItem, Rename>;
inline constexpr std::uint32_t kPatchVariantCount = std::variant_size_v<ClausewitzPatch>;

// The variant's name, as the table of operations writes it ("SetValue", ..., "Rename").
std::string_view patch_kind_name(const ClausewitzPatch& patch);
const PatchPath& patch_path(const ClausewitzPatch& patch);

// Where a patch acts. Patches of several mods with equal addresses compete for one place.
struct PatchAddress {
  PatchPath path;
  std::string key;
  friend auto operator<=>(const PatchAddress&, const PatchAddress&) = default;
};
// For the hash tables keyed by the full address.
struct PatchAddressHash {
  std::size_t operator()(const PatchAddress& address) const;
};

// Only the family's divergent-block rules are read: a key whose first rule is `Union` gives
// every inserted or removed statement an address of its own, so equal statements meet and
// different ones stay apart.
PatchAddress patch_address(const ClausewitzPatch& patch, const game::eu4::content::MergePolicies& policies);

// Debug rendering: the variant's name and each field by name.
std::ostream& operator<<(std::ostream& os, const ListItemInsertion& insertion);
std::ostream& operator<<(std::ostream& os, const ListItemOccurrence& occurrence);
std::ostream& operator<<(std::ostream& os, const ListItemTarget& target);
std::ostream& operator<<(std::ostream& os, const ClausewitzPatch& patch);
std::string debug_text(const ClausewitzPatch& patch);

}  // namespace kelm::merge::address_patch::patch
