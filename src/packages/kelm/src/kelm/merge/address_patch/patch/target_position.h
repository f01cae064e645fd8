#pragma once
// A patch list computed key by key, put into the order of the new statement list: patches that
// produce nothing (removals) first, then each patch where what it produces stands in the new
// list, read depth first.

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"

namespace kelm::merge::address_patch::patch {

// A statement as a patch can name what it produces, flattened to one text: the kind (list
// occurrence, statement, value, key or item), the path and key, the digest and the ordinal.
using StatementFingerprint = std::string;

// Fingerprint → positions (depth-first, parent before children, assignments and items counted
// from 0, comments skipped) in walk order.
struct FingerprintIndex {
  std::unordered_map<StatementFingerprint, std::deque<std::size_t>> queues;
};

// Only statements at a (path, key) in `wanted` are fingerprinted (items: at a path in `wanted`,
// as written by `fingerprint_scope`); no filter indexes every statement.
FingerprintIndex index_statement_fingerprints(std::span<const AstStatement> statements,
                                              const std::unordered_set<std::string>* wanted = nullptr);

// The next position of what `patch` produces, taken from the index; none for removals and for
// a fingerprint with no position left.
std::optional<std::size_t> patch_target_position(const ClausewitzPatch& patch, FingerprintIndex& index);

// Removals keep their order and come first; then the rest by target position, ties and patches
// without one by their order before.
void order_patches_by_target_position(std::vector<ClausewitzPatch>& patches, std::span<const AstStatement> base,
                                      std::span<const AstStatement> updated);

}  // namespace kelm::merge::address_patch::patch
