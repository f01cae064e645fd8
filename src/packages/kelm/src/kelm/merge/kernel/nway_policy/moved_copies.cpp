/*
 * Looks for a node that a revision lacks in its class but holds elsewhere as an equal subtree,
 * once for deleted base nodes and once for added ones. The class mapping tells which nodes
 * correspond, the trees give their places, and digests tell whether subtrees are equal. For a
 * deleted node, the search goes up the base to a kept ancestor and then down through the
 * revision's counterpart, with the digest prefixes cached in `inserted_` as a filter before the
 * full comparison. For an added node, it goes through the parent's class to the other revisions
 * and reads their `OR` blocks directly.
 */
#include "kelm/merge/kernel/nway_policy/moved_copies.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "kelm/merge/kernel/tree/labels.h"

namespace kelm::merge::kernel::nway_policy {

namespace {

std::uint64_t digest_prefix(const tree::NormalizedTree& t, tree::NodeId n) {
  std::uint64_t out = 0;
  std::memcpy(&out, t.digest(n).data(), sizeof out);
  return out;
}

bool block_of(const tree::NormalizedTree& t, tree::NodeId n, std::string_view key) {
  const std::string_view label = t.label(n);
  return label.starts_with(tree::labels::kBlockPrefix) && label.substr(tree::labels::kBlockPrefix.size()) == key;
}

// The block of an assignment `key = { ... }`: the node that holds its statements.
std::optional<tree::NodeId> assigned_block(const tree::NormalizedTree& t, tree::NodeId n, std::string_view key) {
  const std::string_view label = t.label(n);
  if (!label.starts_with(tree::labels::kAssignmentPrefix) || label.substr(tree::labels::kAssignmentPrefix.size()) != key)
    return std::nullopt;
  const auto children = t.children(n);
  if (children.size() != 1 || !block_of(t, children.front(), key)) return std::nullopt;
  return children.front();
}

}  // namespace

const std::vector<std::uint64_t>& MovedCopies::inserted_below(RevisionId revision, tree::NodeId node) {
  // The revision takes the low 16 bits and the node the bits above, so keys stay distinct only
  // while a revision id fits in 16 bits. Node 3 in revision 2 gives 3 * 65536 + 2 = 196610.
  const std::uint64_t key = (std::uint64_t{node} << 16) | revision;
  auto it = inserted_.find(key);
  if (it != inserted_.end()) return it->second;
  const tree::NormalizedTree& t = trees_.tree(revision);
  std::vector<std::uint64_t> digests;
  // Descendants follow their node without a gap: node 10 with 4 descendants covers 11 to 14. The
  // node itself is left out.
  const tree::NodeId last = node + t.descendant_count(node);  // pre-order arena
  for (tree::NodeId q = node + 1; q <= last; ++q)
    if (!mapping_.class_at(mapping_.class_of({revision, q})).get(kBaseRevision)) digests.push_back(digest_prefix(t, q));
  std::sort(digests.begin(), digests.end());
  // An unordered_map keeps references to its elements valid when it grows, so the returned list
  // survives later insertions.
  return inserted_.emplace(key, std::move(digests)).first->second;
}

bool MovedCopies::holds_copy(tree::NodeId base_node, RevisionId revision) {
  const tree::NormalizedTree& base = trees_.base();
  // The nearest ancestor the revision kept; a copy anywhere else in the file is another node.
  for (auto a = base.parent(base_node); a && base.parent(*a); a = base.parent(*a)) {
    // The loop stops before the root, so a revision that kept none of the ancestors below the root
    // gives false.
    const auto kept = mapping_.class_at(mapping_.class_of({kBaseRevision, *a})).get(revision);
    if (!kept) continue;
    const auto& inserted = inserted_below(revision, *kept);
    if (!std::binary_search(inserted.begin(), inserted.end(), digest_prefix(base, base_node))) return false;
    // Eight bytes find the candidates; the whole digest decides.
    const tree::NormalizedTree& t = trees_.tree(revision);
    const tree::NodeId last = *kept + t.descendant_count(*kept);
    // The mapping is tested again because a node with the same digest may be matched to a base
    // node, and then it is no copy.
    for (tree::NodeId q = *kept + 1; q <= last; ++q)
      if (t.digest(q) == base.digest(base_node) && !mapping_.class_at(mapping_.class_of({revision, q})).get(kBaseRevision))
        return true;
    // The nearest kept ancestor settles the answer; ancestors further up are not tried.
    return false;
  }
  return false;
}

bool MovedCopies::moved_by_every_deleter(tree::NodeId base_node, std::span<const RevisionId> deleted_by) {
  return !deleted_by.empty() &&
         std::all_of(deleted_by.begin(), deleted_by.end(), [&](RevisionId r) { return holds_copy(base_node, r); });
}

bool MovedCopies::added_as_alternative_elsewhere(RevisionNode member) {
  const tree::NormalizedTree& t = trees_.tree_of(member);
  const auto parent = t.parent(member.node);
  // A member right under the root has no enclosing block to compare, so it is turned down here.
  if (!parent || !t.parent(*parent)) return false;
  if (block_of(t, *parent, "OR") || block_of(t, *parent, "NOT") || block_of(t, *parent, "NOR")) return false;
  const class_mapping::ClassId self = mapping_.class_of(member);
  const class_mapping::RevisionClass& own = mapping_.class_at(self);
  const auto copy = [&](RevisionId revision, const tree::NormalizedTree& r, tree::NodeId q) {
    return r.digest(q) == t.digest(member.node) && mapping_.class_of({revision, q}) != self;
  };
  for (const auto& [revision, node] : mapping_.class_at(mapping_.class_of({member.revision, *parent})).members) {
    // A revision in which the member's own class has a node already holds the condition as the
    // same class, so only the others can hold it as a separate copy.
    if (revision == kBaseRevision || own.get(revision)) continue;
    const tree::NormalizedTree& r = trees_.tree(revision);
    for (const tree::NodeId statement : r.children(node)) {
      const auto alternatives = assigned_block(r, statement, "OR");
      if (!alternatives) continue;
      for (const tree::NodeId q : r.children(*alternatives)) {
        if (copy(revision, r, q)) return true;
        // Conditions reach the merge with each alternative held in an AND block of its own.
        const auto held = assigned_block(r, q, "AND");
        // An `AND` with one child means the same as that child, so `OR = { AND = { x } }` counts
        // like `OR = { x }`. With two children the alternative asks for more than `x` alone, and
        // it does not count.
        if (held && r.children(*held).size() == 1 && copy(revision, r, r.children(*held).front())) return true;
      }
    }
  }
  return false;
}

}  // namespace kelm::merge::kernel::nway_policy
