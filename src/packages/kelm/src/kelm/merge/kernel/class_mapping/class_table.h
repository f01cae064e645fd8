#pragma once
// A map from class id to a value, found through one index slot per id. Class ids are small
// indexes (a class keeps the id of one of its nodes among all registered nodes), and the merge
// looks classes up several times per node: with a search tree those lookups were most of its
// work. The interface is the part of std::map's that the merge uses; iteration runs in ascending
// id order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

#include "kelm/util/assert.h"

namespace kelm::merge::kernel::class_mapping {

using ClassId = std::uint32_t;

template <typename T>
class ClassTable {
 public:
  using key_type = ClassId;
  using mapped_type = T;
  using value_type = std::pair<const ClassId, T>;

 private:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  // Walks the ids that have an entry, in ascending order.
  template <bool Const>
  class Iter {
    using Table = std::conditional_t<Const, const ClassTable, ClassTable>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ClassTable::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    Iter(Table* table, std::size_t id) : table_(table), id_(id) { skip_absent(); }
    // An iterator converts to its const form.
    operator Iter<true>() const
      requires(!Const)
    {
      return Iter<true>(table_, id_);
    }

    reference operator*() const { return table_->entries_[table_->slots_[id_]]; }
    pointer operator->() const { return &**this; }
    Iter& operator++() {
      ++id_;
      skip_absent();
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.id_ == b.id_; }

   private:
    void skip_absent() {
      while (id_ < table_->slots_.size() && table_->slots_[id_] == kAbsent) ++id_;
    }
    Table* table_ = nullptr;
    std::size_t id_ = 0;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, slots_.size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size()); }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  bool contains(ClassId id) const { return id < slots_.size() && slots_[id] != kAbsent; }
  std::size_t count(ClassId id) const { return contains(id) ? 1 : 0; }

  iterator find(ClassId id) { return contains(id) ? iterator(this, id) : end(); }
  const_iterator find(ClassId id) const { return contains(id) ? const_iterator(this, id) : end(); }

  // The id must be present.
  T& at(ClassId id) {
    KELM_ASSERT(contains(id), "class id has an entry");
    return entries_[slots_[id]].second;
  }
  const T& at(ClassId id) const {
    KELM_ASSERT(contains(id), "class id has an entry");
    return entries_[slots_[id]].second;
  }

  T& operator[](ClassId id) { return emplace(id, T{}).first->second; }

  // Keeps the present value, as std::map does. Entries never move, so references stay valid.
  std::pair<iterator, bool> emplace(ClassId id, T value) {
    if (id >= slots_.size()) slots_.resize(std::size_t{id} + 1, kAbsent);
    const bool fresh = slots_[id] == kAbsent;
    if (fresh) {
      slots_[id] = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back(id, std::move(value));
    }
    return {iterator(this, id), fresh};
  }

  void clear() {
    slots_.clear();
    entries_.clear();
  }

  // Room for ids below `ids`.
  void reserve(std::size_t ids) { slots_.reserve(ids); }

  friend bool operator==(const ClassTable& a, const ClassTable& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // By id: the entry's position, or kAbsent. The entries themselves are in insertion order; a
  // deque keeps them in place as it grows and holds only the ids that have one.
  std::vector<std::uint32_t> slots_;
  std::deque<value_type> entries_;
};

}  // namespace kelm::merge::kernel::class_mapping
