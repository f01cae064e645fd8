/*
 * Validates a base-to-revision diff and works out, node by node, who is credited with the
 * resulting tree. validate_contributor_delta first checks that the parent lineage describes the
 * base tree, then turns the correspondence into two lookup tables, then lets the edits set flags
 * on revision nodes, and last walks the revision tree to combine tables, flags and inherited
 * lineage. The tables must be complete before the edits are read, because a deletion finds its
 * surviving parent through them. A failing step ends the run with an error text and no lineage.
 */
#include "kelm/merge/structured/tree_kernel/contributor_delta.h"

#include <limits>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kelm::merge::structured::tree_kernel {

using kernel::RevisionNode;
using kernel::tree::NormalizedTree;
using kernel::tree::TreeError;
namespace delta = kernel::delta;

namespace {

// The largest NodeId is reserved for "no partner"; 0 could not serve, because it is a valid node
// index.
constexpr NodeId kUnmatched = std::numeric_limits<NodeId>::max();

// Node index → its partner, grown on demand: a delta may name nodes past either tree's end.
class PartnerMap {
 public:
  explicit PartnerMap(std::size_t size) : partners_(size, kUnmatched) {}
  // An index past the end reads as unmatched, so callers need no range check of their own.
  NodeId at(NodeId n) const { return n < partners_.size() ? partners_[n] : kUnmatched; }
  // False when `n` already has a partner.
  bool record(NodeId n, NodeId partner) {
    // Widening before the addition keeps a large NodeId from wrapping around to a size of 0.
    if (n >= partners_.size()) partners_.resize(std::size_t{n} + 1, kUnmatched);
    // The first partner stays in place; the caller turns the false into an error.
    if (partners_[n] != kUnmatched) return false;
    partners_[n] = partner;
    return true;
  }

 private:
  std::vector<NodeId> partners_;
};

// Why the contributor's own nodes are credited to it; flags by revision node index.
struct NodeMarks {
  // The flags weigh differently in the final pass: `changed` cuts off the inherited contributors,
  // `touched` adds the contributor next to them, and `reparented` adds it to the origins alone.
  std::vector<bool> changed, touched, reparented;
  explicit NodeMarks(std::size_t size) : changed(size), touched(size), reparented(size) {}
  static void mark(std::vector<bool>& set, NodeId n) {
    // Marks for nodes outside the revision tree are dropped, since the final pass visits only
    // nodes inside it.
    if (n < set.size()) set[n] = true;
  }
  static bool has(const std::vector<bool>& set, NodeId n) { return n < set.size() && set[n]; }
};

// Both maps hold the same pairs, seen from either side; read_matches fills them together and so
// enforces a one-to-one match.
struct Matches {
  PartnerMap base_of;      // revision node → base node
  PartnerMap revision_of;  // base node → revision node
};

std::expected<void, std::string> check_parent_lineage(const PartitionLineage* parent, const SharedTree& base_tree,
                                                      bool replaces_path) {
  // Without a parent lineage there is nobody to inherit from, so the base may hold no more than a
  // bare root. A replaced path is exempt because its tree counts as new.
  if (parent == nullptr) {
    if (replaces_path) return {};
    auto trivial = check_tree_root(*base_tree);
    if (!trivial) return std::unexpected(std::move(trivial.error()));
    if (!*trivial) return std::unexpected("non-empty contributor delta base is missing parent lineage");
    return {};
  }
  // Lineage is stored by node index, so it means nothing for a tree other than the one it was
  // derived from.
  if (!same_tree(parent->tree, base_tree))
    return std::unexpected("parent lineage tree does not match contributor delta base");
  // Stops at the first base node without origins: with origins for 0, 1 and 3 of five nodes, the
  // error names node 2. Missing contributors are no error, since a node may have none.
  NodeId expected = 0;
  while (expected < base_tree->size() && parent->node_origins.contains(expected)) ++expected;
  if (expected < base_tree->size())
    return std::unexpected(fmt::format("parent lineage is missing origins for base node {}", expected));
  return {};
}

std::expected<Matches, std::string> read_matches(const delta::RevisionDelta& d, const NormalizedTree& base,
                                                 const NormalizedTree& revised) {
  Matches m{PartnerMap(revised.size()), PartnerMap(base.size())};
  for (const auto& [b, r] : d.correspondence) {
    // The pair must run from the base to some other revision; swapped sides would fill both maps
    // with indexes of the wrong tree.
    if (b.revision != kernel::kBaseRevision || r.revision == kernel::kBaseRevision)
      return std::unexpected("contributor delta contains an invalid node match");
    if (!m.base_of.record(r.node, b.node)) return std::unexpected("contributor delta repeats a revision node match");
    if (!m.revision_of.record(b.node, r.node)) return std::unexpected("contributor delta repeats a base node match");
  }
  return m;
}

// A matched pair that differs only in the value of a leaf had its value changed, not its kind.
bool value_only_update(const NormalizedTree& base, const NormalizedTree& revised, const delta::Update& u) {
  const NodeId b = u.base.node;
  const NodeId r = u.revision.node;
  // A node outside its tree is not treated as a value change, so the update counts as a full
  // change. Inner nodes do not qualify either, as both sides must be leaves.
  if (!base.contains(b) || !revised.contains(r)) return false;
  return base.children(b).empty() && revised.children(r).empty() && base.label(b) == revised.label(r) &&
         base.signature(b) == revised.signature(r) && base.child_order(b) == revised.child_order(r) &&
         base.child_cardinality(b) == revised.child_cardinality(r);
}

std::expected<void, std::string> read_deletion(const delta::Delete& del, const Matches& m, const NormalizedTree& revised,
                                               NodeMarks& marks) {
  if (del.node.revision != kernel::kBaseRevision)
    return std::unexpected("contributor delta deletion does not reference the base");
  if (!del.parent) return {};
  if (del.parent->revision != kernel::kBaseRevision)
    return std::unexpected("contributor delta deletion parent does not reference the base");
  // A deleted node has no counterpart in the revision tree, so the deletion is recorded on the
  // node its base parent was matched to.
  const NodeId survivor = m.revision_of.at(del.parent->node);
  if (survivor == kUnmatched) return std::unexpected("contributor delta deletion parent has no surviving revision match");
  if (!revised.contains(survivor))
    return std::unexpected(
        fmt::format("invalid surviving deletion parent: {}", TreeError::unknown_node(survivor).display()));
  // The root has no parent and is left unmarked, so deleting a top-level node does not credit the
  // contributor with the root.
  if (revised.parent(survivor)) NodeMarks::mark(marks.reparented, survivor);
  return {};
}

std::expected<void, std::string> read_edits(const delta::RevisionDelta& d, const Matches& m, const NormalizedTree& base,
                                            const NormalizedTree& revised, NodeMarks& marks) {
  for (const delta::DeltaEdit& edit : d.edits) {
    if (const auto* del = std::get_if<delta::Delete>(&edit)) {
      if (auto read = read_deletion(*del, m, revised, marks); !read) return read;
    } else if (const auto* u = std::get_if<delta::Update>(&edit)) {
      // Changing a leaf's value leaves its earlier contributors in place beside the new one; any
      // other update replaces them.
      NodeMarks::mark(value_only_update(base, revised, *u) ? marks.touched : marks.changed, u->revision.node);
    } else if (const auto* mv = std::get_if<delta::Move>(&edit)) {
      NodeMarks::mark(marks.touched, mv->revision.node);
    } else if (const auto* rn = std::get_if<delta::Rename>(&edit)) {
      NodeMarks::mark(marks.touched, rn->revision.node);
    }
  }
  // A reordering touches the parent and both neighbours, when the base has all three.
  for (const delta::SuccessorConstraint& s : d.successors) {
    if (!s.base_parent || !s.base_predecessor || !s.base_successor) continue;
    // The flags are indexed by revision node, so a reference into the base has no slot here.
    for (const RevisionNode& n : {s.parent, s.predecessor, s.successor})
      if (n.revision != kernel::kBaseRevision) NodeMarks::mark(marks.touched, n.node);
  }
  return {};
}

}  // namespace

std::expected<bool, std::string> check_tree_root(const NormalizedTree& tree) {
  if (!tree.contains(tree.root()))
    return std::unexpected(
        fmt::format("normalized tree has an invalid root: {}", TreeError::unknown_node(tree.root()).display()));
  // The size is tested as well, so a tree with nodes that do not hang from its root is not taken
  // for empty.
  return tree.children(tree.root()).empty() && tree.size() == 1;
}

std::expected<PartitionLineage, std::string> validate_contributor_delta(const DeltaContributor& contributor,
                                                                        const PartitionLineage* parent,
                                                                        const SharedTree& base_tree,
                                                                        const SharedTree& revision_tree,
                                                                        const delta::RevisionDelta& d,
                                                                        bool replaces_path) {
  if (auto checked = check_parent_lineage(parent, base_tree, replaces_path); !checked)
    return std::unexpected(std::move(checked.error()));
  const NormalizedTree& base = *base_tree;
  const NormalizedTree& revised = *revision_tree;
  auto matches = read_matches(d, base, revised);
  if (!matches) return std::unexpected(std::move(matches.error()));
  NodeMarks marks(revised.size());
  if (auto read = read_edits(d, *matches, base, revised, marks); !read) return std::unexpected(std::move(read.error()));
  auto trivial = check_tree_root(revised);
  if (!trivial) return std::unexpected(std::move(trivial.error()));
  // A replacement that consists of a bare root has no content to credit and does not count as
  // fresh.
  const bool fresh = replaces_path && !*trivial;

  const LineageContributor self{contributor.node, contributor.precedence};
  const LineageOrigin self_origin{contributor.node, contributor.precedence};
  PartitionLineage out{revision_tree, {}, {}};
  for (NodeId i = 0; i < revised.size(); ++i) {
    const NodeId b = matches->base_of.at(i);
    const bool matched = b != kUnmatched;
    const bool changed = NodeMarks::has(marks.changed, i);
    const bool touched = NodeMarks::has(marks.touched, i);

    std::set<LineageContributor> contributors;
    // Suppose the base node is credited to A and B edits it. A value-only edit inherits A and
    // gives {A, B}; a full change skips the inheritance and gives {B}. A replaced path inherits no
    // contributors at all.
    if (!replaces_path && !changed && matched && parent != nullptr)
      if (const auto* held = parent->node_contributors.find(b)) contributors = *held;
    // An inserted inner node gets no contributor by itself; its leaves carry the credit, while its
    // origin is still recorded below.
    if (changed || touched || (revised.children(i).empty() && (!matched || fresh))) contributors.insert(self);
    if (!contributors.empty()) out.node_contributors.assign(i, contributors);

    std::set<LineageOrigin> origins;
    if (!matched) {
      origins.insert(self_origin);
    } else {
      // Origins, unlike contributors, are inherited even through a full change or a replaced path.
      if (parent != nullptr)
        if (const auto* held = parent->node_origins.find(b)) origins = *held;
      if (fresh || changed || touched || NodeMarks::has(marks.reparented, i)) origins.insert(self_origin);
    }
    // Assigned without a test for emptiness, unlike the contributors, because check_parent_lineage
    // refuses a lineage that lacks origins for a node.
    out.node_origins.assign(i, origins);
  }
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel
