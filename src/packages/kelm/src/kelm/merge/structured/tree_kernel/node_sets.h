#pragma once
// A set of values per node of one normalised tree (who contributed to a node, where its content
// came from), held as one small number per node. A partition's tree runs to hundreds of
// thousands of nodes (a culture file's name lists) while the distinct sets among them are a
// handful ({base}, {base, mod}, ...), so each distinct set is stored once and the nodes name it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "kelm/merge/kernel/tree/tree_error.h"

namespace kelm::merge::structured::tree_kernel {

template <class T>
class NodeSets {
 public:
  using NodeId = kernel::tree::NodeId;
  using Set = std::set<T>;
  using Entry = std::pair<NodeId, const Set&>;

  NodeSets() = default;
  NodeSets(const NodeSets& other) : ids_(other.ids_), index_(other.index_) { rebuild_by_id(); }
  NodeSets(NodeSets&&) noexcept = default;
  NodeSets& operator=(const NodeSets& other) {
    if (this != &other) *this = NodeSets(other);
    return *this;
  }
  NodeSets& operator=(NodeSets&&) noexcept = default;

  // The node's set, or null when the node has no entry (an entry may hold an empty set).
  const Set* find(NodeId node) const {
    return node < ids_.size() && ids_[node] != kNone ? by_id_[ids_[node]] : nullptr;
  }
  bool contains(NodeId node) const { return find(node) != nullptr; }
  // Nodes with an entry.
  std::size_t size() const {
    return static_cast<std::size_t>(std::ranges::count_if(ids_, [](std::uint32_t id) { return id != kNone; }));
  }

  // Gives the node an entry holding `set`, replacing the one it had.
  void assign(NodeId node, const Set& set) {
    if (node >= ids_.size()) ids_.resize(static_cast<std::size_t>(node) + 1, kNone);
    ids_[node] = intern(set);
  }
  // Adds `more` to the node's set, giving the node an entry when it had none.
  void unite(NodeId node, const Set& more) {
    const Set* held = find(node);
    if (held == nullptr) return assign(node, more);
    Set united = *held;
    united.insert(more.begin(), more.end());
    assign(node, united);
  }
  void erase(NodeId node) {
    if (node < ids_.size()) ids_[node] = kNone;
  }
  void clear() { *this = NodeSets(); }

  // The entries in node order.
  class const_iterator {
   public:
    using value_type = Entry;
    using reference = Entry;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    const_iterator() = default;
    Entry operator*() const { return {node_, *owner_->find(node_)}; }
    const_iterator& operator++() {
      ++node_;
      skip_absent();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.node_ == b.node_; }

   private:
    friend class NodeSets;
    const_iterator(const NodeSets* owner, NodeId node) : owner_(owner), node_(node) { skip_absent(); }
    void skip_absent() {
      while (node_ < owner_->ids_.size() && owner_->ids_[node_] == kNone) ++node_;
    }
    const NodeSets* owner_ = nullptr;
    NodeId node_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<NodeId>(ids_.size())}; }

  // The same nodes with equal sets.
  friend bool operator==(const NodeSets& a, const NodeSets& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [node, set] : a) {
      const Set* other = b.find(node);
      if (other == nullptr || *other != set) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::uint32_t intern(const Set& set) {
    const auto [it, fresh] = index_.try_emplace(set, static_cast<std::uint32_t>(by_id_.size()));
    if (fresh) by_id_.push_back(&it->first);
    return it->second;
  }
  void rebuild_by_id() {
    by_id_.assign(index_.size(), nullptr);
    for (const auto& [set, id] : index_) by_id_[id] = &set;
  }

  std::vector<std::uint32_t> ids_;  // by node: the set's id, or kNone
  std::map<Set, std::uint32_t> index_;  // every set stored, with its id
  std::vector<const Set*> by_id_;       // into `index_`, whose nodes never move
};

}  // namespace kelm::merge::structured::tree_kernel
