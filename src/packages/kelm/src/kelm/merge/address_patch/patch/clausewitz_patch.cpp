/*
 * Gives a patch its kind name, path, address and debug text by dispatching on the variant. The
 * address matters to a merge: it pairs the path with a key text built per variant, and patches
 * with equal addresses compete. Setting, replacing, inserting and removing a node can share the
 * bare key and so meet, while list items, block items and renames get a prefixed text.
 */
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

#include <fmt/format.h>

#include <ostream>
#include <sstream>

#include "kelm/game/eu4/script/canonical_encoding.h"
#include "kelm/util/debug_quoted.h"

namespace kelm::merge::address_patch::patch {

namespace content = game::eu4::content;

namespace {

// Read by the variant's index, so the order must follow the variant's type list. The assertion
// below checks the count alone; two swapped names would still compile.
constexpr std::string_view kPatchKindNames[] = {"SetValue",        "RemoveNode",      "InsertNode",
                                                "AppendListItem",  "RemoveListItem",  "ReplaceBlock",
                                                "AppendBlockItem", "RemoveBlockItem", "Rename"};
static_assert(std::size(kPatchKindNames) == kPatchVariantCount);

bool union_rule_for(std::string_view key, const content::MergePolicies& policies) {
  // The first rule with this key decides, even when it is not Union; a later Union rule for the
  // same key has no effect.
  for (const auto& [rule_key, policy] : policies.divergent_block_rules)
    if (rule_key == key) return policy == content::DivergentBlockPolicy::Union;
  return false;
}

// Without a Union rule, inserting and removing key k both get the text k. With one, the
// statement's digest is part of the text, so two mods that insert different k blocks get two
// addresses and do not compete.
std::string node_address_key(const std::string& key, const AstStatement& statement,
                             const content::MergePolicies& policies) {
  if (!union_rule_for(key, policies)) return key;
  return fmt::format("__node__::{}::{}", key, statement_digest(statement));
}

// The same value at ordinals 0 and 1 gives two addresses, so a second equal occurrence is an edit
// of its own.
std::string list_item_address_key(const std::string& key, const AstValue& value, std::uint64_t identity_ordinal) {
  return fmt::format("__list_item__::{}::{}::occurrence::{}", key, value_digest(value), identity_ordinal);
}

void write_path(std::ostream& os, const PatchPath& path) {
  os << "path: [";
  for (std::size_t i = 0; i < path.size(); ++i) os << (i == 0 ? "" : ", ") << util::debug_quoted(path[i]);
  os << "]";
}

}  // namespace

std::string_view patch_kind_name(const ClausewitzPatch& patch) { return kPatchKindNames[patch.index()]; }

const PatchPath& patch_path(const ClausewitzPatch& patch) {
  return std::visit([](const auto& p) -> const PatchPath& { return p.path; }, patch);
}

// The multiplication at each step makes the order of the segments count, which a plain xor would
// lose. Results of std::hash may differ between implementations, so this value suits tables in
// memory, not stored data.
std::size_t PatchAddressHash::operator()(const PatchAddress& address) const {
  const std::hash<std::string_view> hash;
  std::size_t seed = hash(address.key);
  for (const std::string& segment : address.path) seed = (seed ^ hash(segment)) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL;
  return seed ^ address.path.size();
}

PatchAddress patch_address(const ClausewitzPatch& patch, const content::MergePolicies& policies) {
  struct KeyOf {
    const content::MergePolicies& policies;
    // The bare key even under a Union rule, so setting a value and replacing a block under one key
    // compete with each other.
    std::string operator()(const SetValue& p) const { return p.key; }
    std::string operator()(const RemoveNode& p) const { return node_address_key(p.key, p.removed, policies); }
    std::string operator()(const InsertNode& p) const { return node_address_key(p.key, p.statement, policies); }
    std::string operator()(const AppendListItem& p) const {
      return list_item_address_key(p.key, p.value, p.target_occurrence.identity_ordinal);
    }
    std::string operator()(const RemoveListItem& p) const {
      return list_item_address_key(p.key, p.value, p.source_occurrence.identity_ordinal);
    }
    std::string operator()(const ReplaceBlock& p) const { return p.key; }
    // Append and remove have different prefixes, so adding and removing one value are separate
    // addresses here, unlike in the touch keys. No ordinal enters, so equal items appended to one
    // block share an address.
    std::string operator()(const AppendBlockItem& p) const {
      return fmt::format("__append_block_item__::{}", value_digest(p.value));
    }
    std::string operator()(const RemoveBlockItem& p) const {
      return fmt::format("__remove_block_item__::{}", value_digest(p.value));
    }
    // The new key is left out: renaming a to b and renaming a to c give one address and so
    // compete.
    std::string operator()(const Rename& p) const { return fmt::format("__rename__::{}", p.old_key); }
  };
  return PatchAddress{patch_path(patch), std::visit(KeyOf{policies}, patch)};
}

std::ostream& operator<<(std::ostream& os, const ListItemInsertion& insertion) {
  return os << "ListItemInsertion { source_slot: " << insertion.source_slot
            << ", target_ordinal: " << insertion.target_ordinal << " }";
}

std::ostream& operator<<(std::ostream& os, const ListItemOccurrence& occurrence) {
  return os << "ListItemOccurrence { identity_ordinal: " << occurrence.identity_ordinal
            << ", source_ordinal: " << occurrence.source_ordinal << " }";
}

std::ostream& operator<<(std::ostream& os, const ListItemTarget& target) {
  return os << "ListItemTarget { identity_ordinal: " << target.identity_ordinal << ", insertion: " << target.insertion
            << " }";
}

std::ostream& operator<<(std::ostream& os, const ClausewitzPatch& patch) {
  struct Fields {
    std::ostream& os;
    void key(std::string_view name, std::string_view text) const {
      os << ", " << name << ": " << util::debug_quoted(text);
    }
    void operator()(const SetValue& p) const {
      key("key", p.key);
      os << ", old_value: " << p.old_value << ", new_value: " << p.new_value;
    }
    void operator()(const RemoveNode& p) const {
      key("key", p.key);
      os << ", removed: " << p.removed;
    }
    void operator()(const InsertNode& p) const {
      key("key", p.key);
      os << ", statement: " << p.statement;
    }
    void operator()(const AppendListItem& p) const {
      key("key", p.key);
      os << ", value: " << p.value << ", target_occurrence: " << p.target_occurrence;
    }
    void operator()(const RemoveListItem& p) const {
      key("key", p.key);
      os << ", value: " << p.value << ", source_occurrence: " << p.source_occurrence;
    }
    void operator()(const ReplaceBlock& p) const {
      key("key", p.key);
      os << ", old_statement: " << p.old_statement << ", new_statement: " << p.new_statement;
    }
    void operator()(const AppendBlockItem& p) const { os << ", value: " << p.value; }
    void operator()(const RemoveBlockItem& p) const { os << ", value: " << p.value; }
    void operator()(const Rename& p) const {
      key("old_key", p.old_key);
      key("new_key", p.new_key);
    }
  };
  os << patch_kind_name(patch) << " { ";
  // The path comes first and without a comma, which is why the fields that follow each start with
  // one.
  write_path(os, patch_path(patch));
  std::visit(Fields{os}, patch);
  return os << " }";
}

std::string debug_text(const ClausewitzPatch& patch) {
  std::ostringstream os;
  os << patch;
  return std::move(os).str();
}

}  // namespace kelm::merge::address_patch::patch
