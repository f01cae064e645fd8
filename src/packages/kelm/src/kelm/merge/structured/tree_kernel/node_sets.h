#pragma once
// A set of values per node of one normalised tree (who contributed to a node, where its content
// came from), held as one small number per node. A partition's tree runs to hundreds of
// thousands of nodes (a culture file's name lists) while the distinct sets among them are a
// handful ({base}, {base, mod}, ...), so each distinct set is stored once and the nodes name it.
//
// Copies share their contents until one of them changes: every mod's state starts as a copy of
// its baseline's lineage and changes only the partitions the mod touched, so N mods over one
// module would otherwise hold N copies of every untouched partition's sets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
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

  // The node's set, or null when the node has no entry (an entry may hold an empty set).
  const Set* find(NodeId node) const {
    if (!data_) return nullptr;
    const auto& ids = data_->ids;
    return node < ids.size() && ids[node] != kNone ? data_->by_id[ids[node]] : nullptr;
  }
  bool contains(NodeId node) const { return find(node) != nullptr; }
  // Nodes with an entry.
  std::size_t size() const {
    if (!data_) return 0;
    return static_cast<std::size_t>(std::ranges::count_if(data_->ids, [](std::uint32_t id) { return id != kNone; }));
  }

  // Gives the node an entry holding `set`, replacing the one it had.
  void assign(NodeId node, const Set& set) {
    Data& data = own();
    if (node >= data.ids.size()) data.ids.resize(static_cast<std::size_t>(node) + 1, kNone);
    data.ids[node] = data.intern(set);
  }
  // Adds `more` to the node's set, giving the node an entry when it had none.
  void unite(NodeId node, const Set& more) {
    const Set* held = find(node);
    if (held == nullptr) return assign(node, more);
    if (std::ranges::includes(*held, more)) return;
    Set united = *held;
    united.insert(more.begin(), more.end());
    assign(node, united);
  }
  void erase(NodeId node) {
    if (find(node) != nullptr) own().ids[node] = kNone;
  }
  void clear() { data_.reset(); }
  // Whether the two are copies whose contents neither has changed since.
  bool shares_contents_with(const NodeSets& other) const { return data_ == other.data_; }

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
      while (node_ < owner_->node_count() && owner_->find(node_) == nullptr) ++node_;
    }
    const NodeSets* owner_ = nullptr;
    NodeId node_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<NodeId>(node_count())}; }

  // The same nodes with equal sets.
  friend bool operator==(const NodeSets& a, const NodeSets& b) {
    if (a.shares_contents_with(b)) return true;
    if (a.size() != b.size()) return false;
    for (const auto& [node, set] : a) {
      const Set* other = b.find(node);
      if (other == nullptr || *other != set) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Data {
    std::vector<std::uint32_t> ids;     // by node: the set's id, or kNone
    std::map<Set, std::uint32_t> index;  // every set stored, with its id
    std::vector<const Set*> by_id;       // into `index`, whose nodes never move

    Data() = default;
    Data(const Data& other) : ids(other.ids), index(other.index) {
      by_id.assign(index.size(), nullptr);
      for (const auto& [set, id] : index) by_id[id] = &set;
    }
    Data& operator=(const Data&) = delete;

    std::uint32_t intern(const Set& set) {
      const auto [it, fresh] = index.try_emplace(set, static_cast<std::uint32_t>(by_id.size()));
      if (fresh) by_id.push_back(&it->first);
      return it->second;
    }
  };

  std::size_t node_count() const { return data_ ? data_->ids.size() : 0; }
  // The contents for changing: this copy's own, copied first when another copy shares them.
  Data& own() {
    if (!data_) data_ = std::make_shared<Data>();
    else if (data_.use_count() > 1) data_ = std::make_shared<Data>(*data_);
    return *data_;
  }

  std::shared_ptr<Data> data_;
};

}  // namespace kelm::merge::structured::tree_kernel
