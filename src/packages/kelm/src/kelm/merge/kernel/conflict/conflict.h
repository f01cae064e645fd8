#pragma once
// The conflict record of the N-way merge kernel, its binding to the merge inputs it came from, and
// the content-derived id that names a bound conflict across runs.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelm/merge/kernel/conflict/conflict_kind.h"
#include "kelm/merge/kernel/revision_id.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::kernel::conflict {

using ConflictNodeId = platform::hash::Blake3Digest;

enum class OriginKind : std::uint8_t { Node = 0, Tombstone = 1 };

// Where a conflict's material comes from: a node of a revision, or a base node that a revision
// deleted. Orders all nodes before all tombstones, then by revision and node.
struct RevisionOrigin {
  OriginKind kind = OriginKind::Node;
  RevisionId revision = 0;
  std::uint32_t node = 0;  // the base node for a tombstone

  static RevisionOrigin of_node(RevisionNode n) { return {OriginKind::Node, n.revision, n.node}; }
  static RevisionOrigin tombstone(RevisionId deleting, std::uint32_t base_node) {
    return {OriginKind::Tombstone, deleting, base_node};
  }
  friend auto operator<=>(const RevisionOrigin&, const RevisionOrigin&) = default;
};

// An origin with its revision replaced by the full merge input.
struct ConflictOrigin {
  OriginKind kind = OriginKind::Node;
  MergeInputId input;
  std::uint32_t node = 0;  // the base node for a tombstone
  friend auto operator<=>(const ConflictOrigin&, const ConflictOrigin&) = default;
};

struct Conflict {
  ConflictKind kind = ConflictKind::Policy;
  // The class under which the conflict sits, when its creator has one.
  std::optional<std::uint32_t> anchor;
  std::optional<RevisionNode> location;
  RevisionNodeSet members;
  std::vector<RevisionOrigin> origins;  // no duplicates
  std::vector<std::string> path;
  std::string message;

  // The origins start as one node origin per member, in member order.
  static Conflict make(ConflictKind kind, std::optional<std::uint32_t> anchor, std::optional<RevisionNode> location,
                       RevisionNodeSet members, std::vector<std::string> path, std::string message);

  // Adds the origin unless an equal one is there, keeping the list sorted.
  Conflict& with_origin(RevisionOrigin origin);

  friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct BoundConflict {
  std::vector<ConflictOrigin> origins;
  std::vector<std::string> path;
  std::string message;
  std::optional<std::uint32_t> anchor;
  ConflictNodeId node_id{};
  RevisionNodeSet members;
  std::optional<RevisionNode> location;
  ConflictKind kind = ConflictKind::Policy;
  friend bool operator==(const BoundConflict&, const BoundConflict&) = default;
};

// Every origin's revision must be among `inputs`; the id covers every input.
BoundConflict bind_conflict_to_inputs(Conflict conflict, std::span<const MergeInputId> inputs);

// `inputs` by revision; every one of them enters the id, whatever the conflict's origins.
ConflictNodeId conflict_node_id(const std::map<RevisionId, MergeInputId>& inputs, ConflictKind kind,
                                std::optional<std::uint32_t> anchor, std::optional<RevisionNode> location,
                                std::span<const ConflictOrigin> origins, std::span<const std::string> path);

// Structure forms used in error texts: MergeInputId { revision: 1, root_hash: <hex> },
// Node { input: …, node: 7 }, Tombstone { input: …, base_node: 3 }.
std::string display_input(const MergeInputId& input);
std::string display_origin(const ConflictOrigin& origin);
std::string display_conflict_id(const ConflictNodeId& id);

std::ostream& operator<<(std::ostream& os, const RevisionOrigin& origin);
std::ostream& operator<<(std::ostream& os, const ConflictOrigin& origin);
std::ostream& operator<<(std::ostream& os, const Conflict& conflict);

}  // namespace kelm::merge::kernel::conflict
