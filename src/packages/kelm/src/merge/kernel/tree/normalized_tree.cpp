/*
 * Flattens a nested node description into an arena whose node ids are pre-order positions, with
 * texts, keys and child ids in shared arrays. A measuring pass sizes the arrays, the builder lays
 * out all nodes and then takes the missing digests from the leaves up, since a node's digest
 * covers those of its children. The digests can be written back into the description, which lets a
 * later build skip hashing those nodes. Key paths are read by climbing the parents, and merge
 * results sit in a separate map that no digest covers.
 */
#include "merge/kernel/tree/normalized_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "util/assert.h"
#include "util/sort_by_small_key.h"

namespace kelm::merge::kernel::tree {

namespace {

constexpr std::uint64_t kMaxNodes = std::uint64_t{1} << 32;
constexpr std::size_t kDigestBatch = 512;  // nodes per hashing round, their inputs kept in cache
// The explicit length keeps the trailing zero byte, which a length taken from the literal would
// drop. These bytes open every node's input, so changing them changes every computed digest.
constexpr std::string_view kDigestDomain{"kelm-normalized-tree-v1\0", 24};

// The sum is taken in 64 bits and clamped: UINT32_MAX plus 1 stays UINT32_MAX instead of wrapping
// to 0.
std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
}

// A node's digest input is gathered in one buffer and hashed at once: feeding the hasher piece by
// piece costs more than the hashing itself for nodes this small. The writer fills space sized
// beforehand, so a node costs one size check rather than one per field.
class InputWriter {
 public:
  // Bytes a node's fields take at most besides their texts and child digests.
  static constexpr std::size_t kFixedBytes = 8 + 4 * (1 + 8) + 1 + 2;

  // Nothing here checks for room: the caller must provide space for all that will be written.
  explicit InputWriter(char* at) : at_(at) {}

  // Writes eight bytes, lowest first, whatever the host's byte order: 258 becomes 2, 1 and six
  // zeros.
  void length(std::size_t n) {
    for (int i = 0; i < 8; ++i) *at_++ = static_cast<char>(std::uint64_t{n} >> (8 * i));
  }
  void byte(std::uint8_t b) { *at_++ = static_cast<char>(b); }
  void bytes(const void* data, std::size_t size) {
    std::memcpy(at_, data, size);
    at_ += size;
  }
  // The length in front keeps neighbouring texts apart, so "ab", "c" and "a", "bc" give different
  // input.
  void text(std::string_view t) {
    length(t.size());
    bytes(t.data(), t.size());
  }
  // The leading flag tells an absent text (0) from an empty one (1 and a zero length).
  void optional(std::optional<std::string_view> t) {
    if (!t) return byte(0);
    byte(1);
    text(*t);
  }
  void digest(const Digest& d) { bytes(d.data(), d.size()); }
  char* end() const { return at_; }

 private:
  char* at_;
};

// Being transparent, it lets the symbol map be searched with a string_view without building a
// string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// Fills the arena in pre-order. Child ids are gathered on one scratch stack: a node's children
// are the entries above the mark it took, because every nested push removes its own.
class NormalizedTree::Builder {
 public:
  explicit Builder(NormalizedTree& tree) : tree_(tree) {}

  // On failure the tree stays partly filled and must be dropped, as NormalizedTree::build does.
  std::expected<NodeId, TreeError> build(NodeSpec& root) {
    if (!push_subtree(root, kNone)) return std::unexpected(std::move(*error_));
    digest_pending();
    return kRoot;
  }

 private:
  // Recurses once per tree level: the frame holds nothing but the loop.
  bool push_subtree(NodeSpec& spec, NodeId parent) {
    if (!start(spec, parent)) return false;
    const auto id = static_cast<NodeId>(tree_.nodes_.size() - 1);
    const std::size_t mark = scratch_.size();
    for (NodeSpec& child : spec.children) {
      // Read before the recursion, which appends the child's whole subtree. The id goes onto the
      // scratch stack only afterwards, so the child's own finish does not take it.
      const auto child_id = static_cast<NodeId>(tree_.nodes_.size());
      if (!push_subtree(child, id)) return false;
      scratch_.push_back(child_id);
    }
    finish(id, mark, spec.digest);
    return true;
  }

  // Both checks come before the node is added, and each failure sets error_, which build reads
  // without testing it.
  [[gnu::noinline]] bool start(NodeSpec& spec, NodeId parent) {
    if (tree_.nodes_.size() >= kMaxNodes) {
      error_ = TreeError::too_many_nodes();
      return false;
    }
    if (spec.child_cardinality == ChildCardinality::ExactlyOne && spec.children.size() != 1) {
      // The label is moved out, so the caller's description is no longer intact after this
      // failure.
      error_ = TreeError::invalid_child_cardinality(std::move(spec.label), spec.children.size());
      return false;
    }
    tree_.nodes_.push_back(head(spec, parent));
    return true;
  }

  // Fills what is known before the children are visited; finish adds the child range, height,
  // descendant count and digest.
  Node head(const NodeSpec& spec, NodeId parent) {
    Node n;
    n.label = intern(spec.label);
    n.value = spec.value ? store(*spec.value) : TextRef{};
    n.signature = spec.signature ? store(*spec.signature) : TextRef{};
    if (spec.semantic_key) {
      const SemanticKey& k = *spec.semantic_key;
      // An assignment's key value usually repeats its value: store the text once.
      const TextRef value = spec.value && *spec.value == k.value ? n.value : store(k.value);
      n.key = static_cast<std::uint32_t>(tree_.keys_.size());
      tree_.keys_.push_back(KeyRecord{intern(k.namespace_), value, k.scope, k.match_mode, k.lineage});
    }
    n.parent = parent;
    n.child_order = spec.child_order;
    n.child_cardinality = spec.child_cardinality;
    return n;
  }

  // Runs after all children have finished, so their heights and counts are final. For a root 0
  // with children 1 and 4, where 1 has leaves 2 and 3, the child ids are stored as 2, 3, 1, 4:
  // node 1 starts at index 0 and the root at index 2.
  [[gnu::noinline]] void finish(NodeId id, std::size_t mark, const std::optional<Digest>& known) {
    Node& n = tree_.nodes_[id];
    n.first_child = static_cast<std::uint32_t>(tree_.child_ids_.size());
    n.child_count = static_cast<std::uint32_t>(scratch_.size() - mark);
    tree_.child_ids_.insert(tree_.child_ids_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(mark),
                            scratch_.end());
    scratch_.resize(mark);
    for (NodeId c : tree_.children(id)) {
      const Node& child = tree_.nodes_[c];
      n.height = std::max(n.height, saturating_add(child.height, 1));
      n.descendant_count = saturating_add(n.descendant_count, std::uint64_t{child.descendant_count} + 1);
    }
    // A digest carried by the description is kept without a check. Whoever edits a stamped
    // description must clear the digests of the changed node and of all its ancestors.
    if (known)
      n.digest = *known;
    else
      pending_.push_back(id);
  }

  // Digests are taken once the shape is known, level by level from the leaves up: a node's
  // children are always on a lower level, and the nodes of one level are hashed several at once.
  void digest_pending() {
    std::vector<NodeId> order = pending_;
    util::stable_sort_by_small_key(order, [&](NodeId id) { return tree_.nodes_[id].height; });
    std::size_t at = 0;
    // A batch never spans two levels, since a node's input reads child digests that earlier
    // batches have stored. A level of 1200 nodes is hashed as 512, 512 and 176.
    while (at < order.size()) {
      const std::uint32_t level = tree_.nodes_[order[at]].height;
      std::size_t end = at;
      while (end < order.size() && end - at < kDigestBatch && tree_.nodes_[order[end]].height == level) ++end;
      digest_batch(std::span(order).subspan(at, end - at));
      at = end;
    }
  }

  void digest_batch(std::span<const NodeId> ids) {
    std::string& h = digest_input_;
    h.clear();
    input_ends_.clear();
    for (NodeId id : ids) {
      append_digest_input(id, h);
      input_ends_.push_back(h.size());
    }
    // The views are made only once all inputs are written: while the buffer grows it may move,
    // which is why just end offsets were kept until now.
    inputs_.clear();
    std::size_t begin = 0;
    for (std::size_t end : input_ends_) {
      inputs_.push_back(std::string_view(h).substr(begin, end - begin));
      begin = end;
    }
    digests_.resize(ids.size());
    platform::hash::blake3_many(inputs_, digests_);
    for (std::size_t i = 0; i < ids.size(); ++i) tree_.nodes_[ids[i]].digest = digests_[i];
  }

  // A key's match mode and lineage are left out, so nodes that differ only there share a digest.
  // The order and form of the fields are part of the digest and must not change by accident.
  void append_digest_input(NodeId id, std::string& h) const {
    const Node& n = tree_.nodes_[id];
    const std::string_view label = tree_.label(id);
    const auto value = tree_.text(n.value);
    const auto key = tree_.semantic_key(id);
    const auto signature = tree_.text(n.signature);
    const auto children = tree_.children(id);
    // An upper bound for one node. The fixed part is 47 bytes: 8 for the label's length, 9 for
    // each of the four optional texts, 1 for the scope and 2 for child order and cardinality.
    const std::size_t bound = kDigestDomain.size() + InputWriter::kFixedBytes + label.size() +
                              (value ? value->size() : 0) + (key ? key->namespace_.size() + key->value.size() : 0) +
                              (signature ? signature->size() : 0) + children.size() * sizeof(Digest);
    const std::size_t old = h.size();
    h.resize_and_overwrite(old + bound, [&](char* data, std::size_t) {
      InputWriter w(data + old);
      w.bytes(kDigestDomain.data(), kDigestDomain.size());
      w.text(label);
      w.optional(value);
      w.optional(key ? std::optional(key->namespace_) : std::nullopt);
      w.optional(key ? std::optional(key->value) : std::nullopt);
      if (key) w.byte(static_cast<std::uint8_t>(key->scope));
      w.optional(signature);
      w.byte(static_cast<std::uint8_t>(n.child_order));
      w.byte(static_cast<std::uint8_t>(n.child_cardinality));
      write_child_digests(n, children, w);
      // The result counts from the start of the buffer, earlier nodes included, and cuts off the
      // unused part of the bound.
      return static_cast<std::size_t>(w.end() - data);
    });
  }

  // Sorting makes the digest of a commutative node independent of its children's order. The child
  // count needs no field, because the digests come last and have a fixed size.
  void write_child_digests(const Node& n, std::span<const NodeId> children, InputWriter& w) const {
    if (n.child_order == ChildOrder::Commutative && children.size() >= 2) {
      std::vector<const Digest*> sorted;
      sorted.reserve(children.size());
      for (NodeId c : children) sorted.push_back(&tree_.nodes_[c].digest);
      std::sort(sorted.begin(), sorted.end(), [](const Digest* a, const Digest* b) { return *a < *b; });
      for (const Digest* d : sorted) w.digest(*d);
    } else {
      for (NodeId c : children) w.digest(tree_.nodes_[c].digest);
    }
  }

  // Texts are referred to by offset, so they stay valid when the string grows. The assertion keeps
  // offsets and sizes within 32 bits.
  TextRef store(std::string_view text) {
    KELM_ASSERT(tree_.texts_.size() + text.size() < UINT32_MAX, "a normalized tree holds less than 4 GiB of text");
    const TextRef r{static_cast<std::uint32_t>(tree_.texts_.size()), static_cast<std::uint32_t>(text.size())};
    tree_.texts_.append(text);
    return r;
  }

  // Equal labels and namespaces share one stored text and one symbol id.
  std::uint32_t intern(const std::string& text) {
    if (auto it = symbol_ids_.find(std::string_view(text)); it != symbol_ids_.end()) return it->second;
    const auto s = static_cast<std::uint32_t>(tree_.symbols_.size());
    tree_.symbols_.push_back(store(text));
    symbol_ids_.emplace(text, s);
    return s;
  }

  NormalizedTree& tree_;
  std::optional<TreeError> error_;
  std::vector<NodeId> scratch_;
  std::vector<NodeId> pending_;  // nodes whose digest is still to be taken
  std::string digest_input_;
  std::vector<std::size_t> input_ends_;
  std::vector<std::string_view> inputs_;
  std::vector<Digest> digests_;
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> symbol_ids_;
};

namespace {

// Nodes and text bytes of a description, to size the arena once.
void measure(const NodeSpec& spec, std::size_t& nodes, std::size_t& text) {
  // Labels and key texts are not counted, so the text size is an estimate that the arena may
  // outgrow.
  ++nodes;
  text += spec.value ? spec.value->size() : 0;
  text += spec.signature ? spec.signature->size() : 0;
  for (const NodeSpec& child : spec.children) measure(child, nodes, text);
}

// Hands each node of the description its digest in the tree built from it, both in pre-order.
NodeId stamp_digests(NodeSpec& spec, const NormalizedTree& tree, NodeId id) {
  spec.digest = tree.digest(id);
  // A subtree takes consecutive ids, so the returned value is the first id after it: a node 1 with
  // two leaves covers 1 to 3 and returns 4.
  NodeId next = id + 1;
  for (NodeSpec& child : spec.children) next = stamp_digests(child, tree, next);
  return next;
}

}  // namespace

std::expected<NormalizedTree, TreeError> NormalizedTree::build(NodeSpec& root) {
  NormalizedTree tree;
  std::size_t nodes = 0, text = 0;
  measure(root, nodes, text);
  tree.nodes_.reserve(nodes);
  // Every node except the root is a child exactly once, so the node count is enough.
  tree.child_ids_.reserve(nodes);
  tree.texts_.reserve(text);
  auto built = Builder(tree).build(root);
  if (!built) return std::unexpected(std::move(built).error());
  return tree;
}

std::expected<NormalizedTree, TreeError> NormalizedTree::from_root(NodeSpec root) { return build(root); }

// The description is stamped only when the build succeeds.
std::expected<NormalizedTree, TreeError> NormalizedTree::from_root_stamped(NodeSpec& root) {
  auto tree = build(root);
  if (tree) stamp_digests(root, *tree, kRoot);
  return tree;
}

// A leaf without a key adds nothing to the path; its value is content, while the value of a node
// with children acts as a name.
std::optional<std::string_view> NormalizedTree::key_path_component(NodeId id) const {
  if (const auto key = semantic_key(id)) return key->value;
  if (nodes_[id].child_count > 0) return value(id);
  return std::nullopt;
}

std::vector<std::string_view> NormalizedTree::key_path(NodeId id) const {
  std::vector<std::string_view> path;
  for (NodeId at = id; at != kNone; at = nodes_[at].parent)
    if (const auto c = key_path_component(at)) path.push_back(*c);
  std::reverse(path.begin(), path.end());
  return path;
}

const MergedRecord* NormalizedTree::merged_record(NodeId id) const {
  const auto it = merged_.find(id);
  return it == merged_.end() ? nullptr : &it->second;
}

std::expected<void, TreeError> NormalizedTree::set_merged_record(
    NodeId id, std::optional<std::vector<std::string>> override_key_path,
    std::vector<std::pair<RevisionId, std::string>> contributions, std::optional<std::string> override_value) {
  if (!contains(id)) return std::unexpected(TreeError::unknown_node(id));
  // Replaces an earlier record of the node as a whole, without combining the two.
  merged_[id] = MergedRecord{std::move(override_key_path), std::move(contributions), std::move(override_value)};
  return {};
}

}  // namespace kelm::merge::kernel::tree
