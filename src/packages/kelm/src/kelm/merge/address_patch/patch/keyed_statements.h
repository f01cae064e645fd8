#pragma once
// The merge keys of statements under a family's merge-key rule. The diff names what it compares
// and the application finds what a patch targets by the same keys, so both use these rules.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch {

using game::eu4::content::MergeKeySource;

// One addressable assignment: its merge key and the container path the rule attaches (usually
// empty). `statement` points into the keyed list, which must outlive it.
struct KeyedStatement {
  std::string key;
  PatchPath path;
  const AstStatement* statement = nullptr;
};

// The assignments a rule keys, in document order; list items and comments are never keyed.
std::vector<KeyedStatement> keyed_statements(std::span<const AstStatement> statements, const MergeKeySource& source);

// The text of the first assignment directly inside `block` with key `field` and a scalar value.
std::optional<std::string> scalar_child_text(const AstValue& block, std::string_view field);
// Depth first, an assignment before the inside of its block, the first hit winning: the text of
// an assignment `field` with a scalar value.
std::optional<std::string> find_scalar_field(std::span<const AstStatement> statements, std::string_view field);

// "{key}:{text}" from a scalar child named like the statement itself, else the key when
// `child_types` leaves the key out, else from the first `child_key_field` found depth first,
// else the key.
std::string child_field_key(const AstStatement& assignment, std::string_view child_key_field,
                            game::eu4::content::StaticNames child_types);
// "{key}:{text}" from the scalar child `child_key_field` when `child_types` is empty or holds the
// key; else the key.
std::string container_child_key(const AstStatement& assignment, std::string_view child_key_field,
                                game::eu4::content::StaticNames child_types);

// Whether a level's keys are derived texts rather than the assignments' keys, so that renaming
// such a key must not write it into the statement.
bool level_derives_keys(const MergeKeySource& source, const PatchPath& path);

// The rule inside blocks of a level keyed by `source`: the child-field rules carry on, every
// other rule gives the assignments' own keys.
MergeKeySource next_key_source(const MergeKeySource& source);

}  // namespace kelm::merge::address_patch::patch
