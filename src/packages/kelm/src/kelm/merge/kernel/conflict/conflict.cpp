/*
 * Builds conflict records, ties them to the merge inputs and derives a hash id for each bound
 * conflict. A conflict starts in make, can gain further origins through with_origin, and is then
 * consumed by bind_conflict_to_inputs, which swaps the revision number of each origin for the full
 * input and asks conflict_node_id for the id. That id hashes a fixed sequence of bytes, so the
 * order and width of the writes are part of its meaning. The display functions and stream
 * operators only turn the records into text.
 */
#include "kelm/merge/kernel/conflict/conflict.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "kelm/platform/hash/hex.h"
#include "kelm/util/assert.h"

namespace kelm::merge::kernel::conflict {

Conflict Conflict::make(ConflictKind kind, std::optional<std::uint32_t> anchor, std::optional<RevisionNode> location,
                        RevisionNodeSet members, std::vector<std::string> path, std::string message) {
  // Positional initialization: the order must follow the field order of Conflict. The origins stay
  // empty here and are filled from c.members, because the parameter has already been moved from.
  Conflict c{kind, anchor, location, std::move(members), {}, std::move(path), std::move(message)};
  c.origins.reserve(c.members.size());
  for (const RevisionNode& n : c.members) c.origins.push_back(RevisionOrigin::of_node(n));
  return c;
}

Conflict& Conflict::with_origin(RevisionOrigin origin) {
  if (std::find(origins.begin(), origins.end(), origin) != origins.end()) return *this;
  origins.push_back(origin);
  // Kind compares first, so a tombstone of revision 1 still lands after a node of revision 2.
  std::stable_sort(origins.begin(), origins.end());
  return *this;
}

BoundConflict bind_conflict_to_inputs(Conflict conflict, std::span<const MergeInputId> inputs) {
  std::map<RevisionId, MergeInputId> by_revision;
  // The map puts the inputs in ascending revision order, which makes the id independent of their
  // order in the span. If two inputs share a revision, emplace keeps the first.
  for (const MergeInputId& input : inputs) by_revision.emplace(input.revision, input);
  BoundConflict bound;
  bound.origins.reserve(conflict.origins.size());
  for (const RevisionOrigin& o : conflict.origins) {
    const auto it = by_revision.find(o.revision);
    if (o.kind == OriginKind::Node)
      KELM_ASSERT(it != by_revision.end(), "every conflict source belongs to a merge input");
    else
      KELM_ASSERT(it != by_revision.end(), "every conflict tombstone belongs to a merge input");
    bound.origins.push_back(ConflictOrigin{o.kind, it->second, o.node});
  }
  // Must run before the moves below, since it reads conflict.path through a span. The message
  // takes no part in the id: two conflicts that differ only there get the same one.
  bound.node_id = conflict_node_id(by_revision, conflict.kind, conflict.anchor, conflict.location, bound.origins,
                                   conflict.path);
  bound.path = std::move(conflict.path);
  bound.message = std::move(conflict.message);
  bound.anchor = conflict.anchor;
  bound.members = std::move(conflict.members);
  bound.location = conflict.location;
  bound.kind = conflict.kind;
  return bound;
}

namespace {

// Feeds values to the hasher in a byte layout that does not depend on the byte order of the host.
class IdWriter {
 public:
  void byte(std::uint8_t b) { hasher_.update(std::span<const std::uint8_t>(&b, 1)); }
  template <typename T>
  void little_endian(T value) {
    std::uint8_t bytes[sizeof(T)];
    // Lowest byte first: the 16-bit value 0x0102 is hashed as 02, 01.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    hasher_.update(std::span<const std::uint8_t>(bytes, sizeof(T)));
  }
  void input(const MergeInputId& in) {
    little_endian<std::uint16_t>(in.revision);
    hasher_.update(std::span<const std::uint8_t>(in.root_hash));
  }
  void text(std::string_view t) { hasher_.update(t); }
  ConflictNodeId finish() const { return hasher_.finalize(); }

 private:
  platform::hash::Blake3Hasher hasher_;
};

}  // namespace

ConflictNodeId conflict_node_id(const std::map<RevisionId, MergeInputId>& inputs, ConflictKind kind,
                                std::optional<std::uint32_t> anchor, std::optional<RevisionNode> location,
                                std::span<const ConflictOrigin> origins, std::span<const std::string> path) {
  IdWriter w;
  // The literal has 21 characters, so the explicit 22 is what brings the zero byte in; a view
  // built from the pointer alone would stop before it and change every id.
  w.text(std::string_view("kelm-conflict-node-v1", 22));  // with its terminating zero byte
  for (const auto& [revision, input] : inputs) w.input(input);
  w.byte(static_cast<std::uint8_t>(kind));
  // The flag byte keeps a missing anchor apart from anchor 0: the first writes 00, the second 01
  // followed by four zero bytes.
  w.byte(anchor ? 1 : 0);
  if (anchor) w.little_endian<std::uint32_t>(*anchor);
  w.byte(location ? 1 : 0);
  if (location) {
    w.little_endian<std::uint16_t>(location->revision);
    w.little_endian<std::uint32_t>(location->node);
  }
  // Hashed in list order, so the same origins in another order give another id.
  for (const ConflictOrigin& o : origins) {
    w.byte(o.kind == OriginKind::Tombstone ? 1 : 0);
    w.input(o.input);
    w.little_endian<std::uint32_t>(o.node);
  }
  // The length before each component marks where it ends; without it the paths "ab", "c" and "a",
  // "bc" would feed the same bytes.
  for (const std::string& component : path) {
    w.little_endian<std::uint64_t>(component.size());
    w.text(component);
  }
  return w.finish();
}

std::string display_input(const MergeInputId& input) {
  return fmt::format("MergeInputId {{ revision: {}, root_hash: {} }}", input.revision,
                     platform::hash::to_hex(input.root_hash));
}

std::string display_origin(const ConflictOrigin& origin) {
  if (origin.kind == OriginKind::Node)
    return fmt::format("Node {{ input: {}, node: {} }}", display_input(origin.input), origin.node);
  return fmt::format("Tombstone {{ input: {}, base_node: {} }}", display_input(origin.input), origin.node);
}

std::string display_conflict_id(const ConflictNodeId& id) { return platform::hash::to_hex(id); }

std::ostream& operator<<(std::ostream& os, const RevisionOrigin& origin) {
  if (origin.kind == OriginKind::Node)
    return os << "Node { revision: " << origin.revision << ", node: " << origin.node << " }";
  return os << "Tombstone { revision: " << origin.revision << ", base_node: " << origin.node << " }";
}

std::ostream& operator<<(std::ostream& os, const ConflictOrigin& origin) { return os << display_origin(origin); }

// Leaves out location, members and path, so conflicts that differ only in those print alike. Each
// origin is followed by a semicolon, the last one too.
std::ostream& operator<<(std::ostream& os, const Conflict& c) {
  os << c.kind << " \"" << c.message << "\" anchor=";
  if (c.anchor)
    os << *c.anchor;
  else
    os << "none";
  os << " origins=[";
  for (const RevisionOrigin& o : c.origins) os << o << ";";
  return os << "]";
}

}  // namespace kelm::merge::kernel::conflict
