#include "kelm/merge/kernel/tree/normalized_tree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "kelm/util/assert.h"
#include "kelm/util/sort_by_small_key.h"

namespace kelm::merge::kernel::tree {

namespace {

constexpr std::uint64_t kMaxNodes = std::uint64_t{1} << 32;
constexpr std::size_t kDigestBatch = 512;  // nodes per hashing round, their inputs kept in cache
constexpr std::string_view kDigestDomain{"kelm-normalized-tree-v1\0", 24};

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

  explicit InputWriter(char* at) : at_(at) {}

  void length(std::size_t n) {
    for (int i = 0; i < 8; ++i) *at_++ = static_cast<char>(std::uint64_t{n} >> (8 * i));
  }
  void byte(std::uint8_t b) { *at_++ = static_cast<char>(b); }
  void bytes(const void* data, std::size_t size) {
    std::memcpy(at_, data, size);
    at_ += size;
  }
  void text(std::string_view t) {
    length(t.size());
    bytes(t.data(), t.size());
  }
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

// The fields a node's digest covers. A tree node and a node description hash alike, so that a
// description's digest is the digest of the node built from it.
struct DigestFields {
  std::string_view label;
  std::optional<std::string_view> value;
  std::optional<SemanticKeyRef> key;
  std::optional<std::string_view> signature;
  ChildOrder child_order;
  ChildCardinality child_cardinality;
};

// Appends the node's digest input to `h`; `child_digest(i)` gives the digest of child i of
// `child_count`.
template <class ChildDigest>
void append_digest_input(const DigestFields& f, std::size_t child_count, ChildDigest child_digest, std::string& h) {
  const std::size_t bound = kDigestDomain.size() + InputWriter::kFixedBytes + f.label.size() +
                            (f.value ? f.value->size() : 0) +
                            (f.key ? f.key->namespace_.size() + f.key->value.size() : 0) +
                            (f.signature ? f.signature->size() : 0) + child_count * sizeof(Digest);
  const std::size_t old = h.size();
  h.resize_and_overwrite(old + bound, [&](char* data, std::size_t) {
    InputWriter w(data + old);
    w.bytes(kDigestDomain.data(), kDigestDomain.size());
    w.text(f.label);
    w.optional(f.value);
    w.optional(f.key ? std::optional(f.key->namespace_) : std::nullopt);
    w.optional(f.key ? std::optional(f.key->value) : std::nullopt);
    if (f.key) w.byte(static_cast<std::uint8_t>(f.key->scope));
    w.optional(f.signature);
    w.byte(static_cast<std::uint8_t>(f.child_order));
    w.byte(static_cast<std::uint8_t>(f.child_cardinality));
    if (f.child_order == ChildOrder::Commutative && child_count >= 2) {
      std::vector<const Digest*> sorted;
      sorted.reserve(child_count);
      for (std::size_t i = 0; i < child_count; ++i) sorted.push_back(&child_digest(i));
      std::sort(sorted.begin(), sorted.end(), [](const Digest* a, const Digest* b) { return *a < *b; });
      for (const Digest* d : sorted) w.digest(*d);
    } else {
      for (std::size_t i = 0; i < child_count; ++i) w.digest(child_digest(i));
    }
    return static_cast<std::size_t>(w.end() - data);
  });
}

// Below this many inputs, hashing each on its own costs less than filling the idle vector lanes.
constexpr std::size_t kFewInputs = 4;

// Hashes the gathered inputs, whose ends `ends` holds, into `out`.
void hash_inputs(std::string_view inputs, std::span<const std::size_t> ends, std::vector<std::string_view>& views,
                 std::vector<Digest>& out) {
  out.resize(ends.size());
  if (ends.size() < kFewInputs) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      out[i] = platform::hash::blake3(inputs.substr(begin, ends[i] - begin));
      begin = ends[i];
    }
    return;
  }
  views.clear();
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    views.push_back(inputs.substr(begin, end - begin));
    begin = end;
  }
  platform::hash::blake3_many(views, out);
}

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
      const auto child_id = static_cast<NodeId>(tree_.nodes_.size());
      if (!push_subtree(child, id)) return false;
      scratch_.push_back(child_id);
    }
    finish(id, mark, spec.digest);
    return true;
  }

  [[gnu::noinline]] bool start(NodeSpec& spec, NodeId parent) {
    if (tree_.nodes_.size() >= kMaxNodes) {
      error_ = TreeError::too_many_nodes();
      return false;
    }
    if (spec.child_cardinality == ChildCardinality::ExactlyOne && spec.children.size() != 1) {
      error_ = TreeError::invalid_child_cardinality(std::move(spec.label), spec.children.size());
      return false;
    }
    tree_.nodes_.push_back(head(spec, parent));
    return true;
  }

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
      append_node_input(id, h);
      input_ends_.push_back(h.size());
    }
    hash_inputs(h, input_ends_, inputs_, digests_);
    for (std::size_t i = 0; i < ids.size(); ++i) tree_.nodes_[ids[i]].digest = digests_[i];
  }

  void append_node_input(NodeId id, std::string& h) const {
    const Node& n = tree_.nodes_[id];
    const auto children = tree_.children(id);
    const DigestFields fields{tree_.label(id),   tree_.text(n.value), tree_.semantic_key(id),
                              tree_.text(n.signature), n.child_order, n.child_cardinality};
    append_digest_input(fields, children.size(),
                        [&](std::size_t i) -> const Digest& { return tree_.nodes_[children[i]].digest; }, h);
  }

  TextRef store(std::string_view text) {
    KELM_ASSERT(tree_.texts_.size() + text.size() < UINT32_MAX, "a normalized tree holds less than 4 GiB of text");
    const TextRef r{static_cast<std::uint32_t>(tree_.texts_.size()), static_cast<std::uint32_t>(text.size())};
    tree_.texts_.append(text);
    return r;
  }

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
  ++nodes;
  text += spec.value ? spec.value->size() : 0;
  text += spec.signature ? spec.signature->size() : 0;
  for (const NodeSpec& child : spec.children) measure(child, nodes, text);
}

// Digests of the nodes of a description that hold none, taken level by level from the leaves up
// as the builder takes them.
class SpecDigests {
 public:
  const Digest& stamp(NodeSpec& root) {
    if (!root.digest) {
      gather(root);
      for (std::size_t level = 0; level < levels_.size(); ++level)
        for (std::size_t at = 0; at < levels_[level].size(); at += kDigestBatch)
          digest_batch(std::span(levels_[level]).subspan(at, std::min(kDigestBatch, levels_[level].size() - at)));
    }
    return *root.digest;
  }

 private:
  // The node's level: one above its highest child still to be hashed.
  std::size_t gather(NodeSpec& spec) {
    std::size_t level = 0;
    for (NodeSpec& child : spec.children)
      if (!child.digest) level = std::max(level, gather(child) + 1);
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level].push_back(&spec);
    return level;
  }

  void digest_batch(std::span<NodeSpec* const> specs) {
    input_.clear();
    ends_.clear();
    for (const NodeSpec* spec : specs) {
      const DigestFields fields{spec->label,
                                spec->value ? std::optional<std::string_view>(*spec->value) : std::nullopt,
                                spec->semantic_key ? std::optional(spec->semantic_key->ref()) : std::nullopt,
                                spec->signature ? std::optional<std::string_view>(*spec->signature) : std::nullopt,
                                spec->child_order,
                                spec->child_cardinality};
      append_digest_input(fields, spec->children.size(),
                          [&](std::size_t i) -> const Digest& { return *spec->children[i].digest; }, input_);
      ends_.push_back(input_.size());
    }
    hash_inputs(input_, ends_, views_, digests_);
    for (std::size_t i = 0; i < specs.size(); ++i) specs[i]->digest = digests_[i];
  }

  std::vector<std::vector<NodeSpec*>> levels_;
  std::string input_;
  std::vector<std::size_t> ends_;
  std::vector<std::string_view> views_;
  std::vector<Digest> digests_;
};

}  // namespace

Digest NormalizedTree::stamp_digests(NodeSpec& root) { return SpecDigests().stamp(root); }

std::expected<NormalizedTree, TreeError> NormalizedTree::build(NodeSpec& root) {
  NormalizedTree tree;
  std::size_t nodes = 0, text = 0;
  measure(root, nodes, text);
  tree.nodes_.reserve(nodes);
  tree.child_ids_.reserve(nodes);
  tree.texts_.reserve(text);
  auto built = Builder(tree).build(root);
  if (!built) return std::unexpected(std::move(built).error());
  return tree;
}

std::expected<NormalizedTree, TreeError> NormalizedTree::from_root(NodeSpec root) { return build(root); }

std::expected<NormalizedTree, TreeError> NormalizedTree::from_root_stamped(NodeSpec& root) {
  stamp_digests(root);
  return build(root);
}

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
  merged_[id] = MergedRecord{std::move(override_key_path), std::move(contributions), std::move(override_value)};
  return {};
}

}  // namespace kelm::merge::kernel::tree
