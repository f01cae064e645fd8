#pragma once
// Revisions of an N-way merge and their nodes: revision 0 is the merge base, the others count
// from 1.

#include <array>
#include <compare>
#include <cstdint>
#include <iosfwd>

#include "kelm/util/flat_set.h"

namespace kelm::merge::kernel {

using RevisionId = std::uint16_t;

inline constexpr RevisionId kBaseRevision = 0;

// Debug form: RevisionId(3).
struct RevisionIdDebug {
  RevisionId id;
};
std::ostream& operator<<(std::ostream& os, RevisionIdDebug r);

// One node of one revision; ordered by revision, then node index.
struct RevisionNode {
  RevisionId revision = 0;
  std::uint32_t node = 0;
  friend auto operator<=>(const RevisionNode&, const RevisionNode&) = default;
};

// The revision nodes of one class or one merged node: a handful at most, held by the hundred
// thousand in a large merge.
using RevisionNodeSet = util::FlatSet<RevisionNode>;

// One input tree of a merge: its revision and the digest of its root.
struct MergeInputId {
  RevisionId revision = 0;
  std::array<std::uint8_t, 32> root_hash{};
  friend auto operator<=>(const MergeInputId&, const MergeInputId&) = default;
};

}  // namespace kelm::merge::kernel
