#pragma once
// A normalized tree: the merge kernel's form of a script file or of a piece of one. Nodes live in
// one arena in pre-order (a node before its children, each child's subtree before the next), so
// the subtree of node i is exactly the ids i to i + descendant_count(i). The tree owns its texts;
// labels and key namespaces are stored once per tree, child ids in one flat array, and key paths
// are built on demand from each node's own component. Built once, then immutable apart from the
// merged records that the N-way merge attaches.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/revision_id.h"
#include "kelm/merge/kernel/tree/node_spec.h"
#include "kelm/merge/kernel/tree/semantic_key.h"
#include "kelm/merge/kernel/tree/tree_error.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::kernel::tree {

using Digest = platform::hash::Blake3Digest;

// Set on a node by the N-way merge where the policy merged its value.
struct MergedRecord {
  std::optional<std::vector<std::string>> override_key_path;
  std::vector<std::pair<RevisionId, std::string>> contributions;
  std::optional<std::string> override_value;
};

class NormalizedTree {
 public:
  static constexpr NodeId kRoot = 0;

  // Builds the tree; the first error discards everything built so far.
  static std::expected<NormalizedTree, TreeError> from_root(NodeSpec root);
  // Builds the tree and leaves `root` whole, each of its nodes holding the digest the tree gave
  // it: a larger tree built later from the same description hashes none of them again.
  static std::expected<NormalizedTree, TreeError> from_root_stamped(NodeSpec& root);
  // Gives every node of `root` that holds no digest the digest a tree built from it would give
  // that node, without building the tree; returns the root's.
  static Digest stamp_digests(NodeSpec& root);

  NodeId root() const { return kRoot; }
  std::size_t size() const { return nodes_.size(); }
  bool contains(NodeId id) const { return id < nodes_.size(); }

  // Accessors; the id must lie inside the tree.
  std::string_view label(NodeId id) const { return symbol(nodes_[id].label); }
  std::optional<std::string_view> value(NodeId id) const { return text(nodes_[id].value); }
  std::optional<SemanticKeyRef> semantic_key(NodeId id) const {
    const Node& n = nodes_[id];
    if (n.key == kNone) return std::nullopt;
    const KeyRecord& k = keys_[n.key];
    return SemanticKeyRef{k.scope, symbol(k.namespace_symbol), *text(k.value), k.match_mode, k.lineage};
  }
  std::optional<std::string_view> signature(NodeId id) const { return text(nodes_[id].signature); }
  ChildOrder child_order(NodeId id) const { return nodes_[id].child_order; }
  ChildCardinality child_cardinality(NodeId id) const { return nodes_[id].child_cardinality; }
  std::optional<NodeId> parent(NodeId id) const {
    const NodeId p = nodes_[id].parent;
    return p == kNone ? std::nullopt : std::optional(p);
  }
  std::span<const NodeId> children(NodeId id) const {
    const Node& n = nodes_[id];
    return std::span<const NodeId>(child_ids_).subspan(n.first_child, n.child_count);
  }
  const Digest& digest(NodeId id) const { return nodes_[id].digest; }
  std::uint32_t height(NodeId id) const { return nodes_[id].height; }
  std::uint32_t descendant_count(NodeId id) const { return nodes_[id].descendant_count; }

  // The node's own key-path component: its key's value, else its value when it has children.
  std::optional<std::string_view> key_path_component(NodeId id) const;
  // The components of the node and its ancestors, outermost first.
  std::vector<std::string_view> key_path(NodeId id) const;

  // The merged record, or null when the merge set none.
  const MergedRecord* merged_record(NodeId id) const;
  // Replaces the node's merged record; an id outside the tree fails and drops the values.
  std::expected<void, TreeError> set_merged_record(NodeId id, std::optional<std::vector<std::string>> override_key_path,
                                                    std::vector<std::pair<RevisionId, std::string>> contributions,
                                                    std::optional<std::string> override_value);

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct TextRef {
    std::uint32_t offset = kNone;
    std::uint32_t length = 0;
  };
  struct KeyRecord {
    std::uint32_t namespace_symbol;
    TextRef value;
    SemanticKeyScope scope;
    SemanticKeyMatchMode match_mode;
    SemanticKeyLineage lineage;
  };
  struct Node {
    std::uint32_t label;  // symbol
    std::uint32_t key = kNone;
    TextRef value;
    TextRef signature;
    NodeId parent = kNone;
    std::uint32_t first_child = 0;
    std::uint32_t child_count = 0;
    std::uint32_t height = 0;
    std::uint32_t descendant_count = 0;
    ChildOrder child_order = ChildOrder::Ordered;
    ChildCardinality child_cardinality = ChildCardinality::Any;
    Digest digest{};
  };
  class Builder;
  friend class Builder;

  static std::expected<NormalizedTree, TreeError> build(NodeSpec& root);

  std::string_view symbol(std::uint32_t s) const { return *text(symbols_[s]); }
  std::optional<std::string_view> text(TextRef r) const {
    if (r.offset == kNone) return std::nullopt;
    return std::string_view(texts_).substr(r.offset, r.length);
  }

  std::vector<Node> nodes_;
  std::vector<NodeId> child_ids_;
  std::vector<KeyRecord> keys_;
  std::vector<TextRef> symbols_;
  std::string texts_;
  std::map<NodeId, MergedRecord> merged_;
};

// Whether two subtrees mean the same script content; both ids must lie inside their trees.
bool semantically_equivalent(const NormalizedTree& left, NodeId a, const NormalizedTree& right, NodeId b);

}  // namespace kelm::merge::kernel::tree
