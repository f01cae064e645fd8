#include "kelm/merge/kernel/nway_policy/moved_copies.h"

#include <algorithm>
#include <cstring>

namespace kelm::merge::kernel::nway_policy {

namespace {

std::uint64_t digest_prefix(const tree::NormalizedTree& t, tree::NodeId n) {
  std::uint64_t out = 0;
  std::memcpy(&out, t.digest(n).data(), sizeof out);
  return out;
}

}  // namespace

const std::vector<std::uint64_t>& MovedCopies::inserted_below(RevisionId revision, tree::NodeId node) {
  const std::uint64_t key = (std::uint64_t{node} << 16) | revision;
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  const tree::NormalizedTree& t = trees_.tree(revision);
  std::vector<std::uint64_t> digests;
  const tree::NodeId last = node + t.descendant_count(node);  // pre-order arena
  for (tree::NodeId q = node + 1; q <= last; ++q)
    if (!mapping_.class_at(mapping_.class_of({revision, q})).get(kBaseRevision)) digests.push_back(digest_prefix(t, q));
  std::sort(digests.begin(), digests.end());
  return cache_.emplace(key, std::move(digests)).first->second;
}

bool MovedCopies::holds_copy(tree::NodeId base_node, RevisionId revision) {
  const tree::NormalizedTree& base = trees_.base();
  // The nearest ancestor the revision kept; a copy anywhere else in the file is another node.
  for (auto a = base.parent(base_node); a && base.parent(*a); a = base.parent(*a)) {
    const auto kept = mapping_.class_at(mapping_.class_of({kBaseRevision, *a})).get(revision);
    if (!kept) continue;
    const auto& inserted = inserted_below(revision, *kept);
    if (!std::binary_search(inserted.begin(), inserted.end(), digest_prefix(base, base_node))) return false;
    // Eight bytes find the candidates; the whole digest decides.
    const tree::NormalizedTree& t = trees_.tree(revision);
    const tree::NodeId last = *kept + t.descendant_count(*kept);
    for (tree::NodeId q = *kept + 1; q <= last; ++q)
      if (t.digest(q) == base.digest(base_node) && !mapping_.class_at(mapping_.class_of({revision, q})).get(kBaseRevision))
        return true;
    return false;
  }
  return false;
}

bool MovedCopies::moved_by_every_deleter(tree::NodeId base_node, std::span<const RevisionId> deleted_by) {
  return !deleted_by.empty() &&
         std::all_of(deleted_by.begin(), deleted_by.end(), [&](RevisionId r) { return holds_copy(base_node, r); });
}

}  // namespace kelm::merge::kernel::nway_policy
