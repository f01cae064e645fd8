#pragma once
// A map from class id to a value, held in one slot per id. Class ids are small indexes (a class
// keeps the id of one of its nodes among all registered nodes), and the merge looks classes up
// several times per node: with a search tree those lookups were most of its work. The interface
// is the part of std::map's that the merge uses; iteration runs in ascending id order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "util/assert.h"

namespace kelm::merge::kernel::class_mapping {

using ClassId = std::uint32_t;

template <typename T>
class ClassTable {
 public:
  using key_type = ClassId;
  using mapped_type = T;
  using value_type = std::pair<const ClassId, T>;

 private:
  using Slot = std::optional<value_type>;

  // Walks the filled slots only.
  template <bool Const>
  class Iter {
    using SlotPtr = std::conditional_t<Const, const Slot*, Slot*>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ClassTable::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    Iter(SlotPtr at, SlotPtr end) : at_(at), end_(end) { skip_empty(); }
    // An iterator converts to its const form.
    operator Iter<true>() const
      requires(!Const)
    {
      return Iter<true>(at_, end_);
    }

    reference operator*() const { return **at_; }
    pointer operator->() const { return &**at_; }
    Iter& operator++() {
      ++at_;
      skip_empty();
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.at_ == b.at_; }

   private:
    void skip_empty() {
      while (at_ != end_ && !at_->has_value()) ++at_;
    }
    SlotPtr at_ = nullptr;
    SlotPtr end_ = nullptr;
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return iterator(slots_.data(), slots_.data() + slots_.size()); }
  iterator end() { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
  const_iterator begin() const { return const_iterator(slots_.data(), slots_.data() + slots_.size()); }
  const_iterator end() const {
    return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(ClassId id) const { return id < slots_.size() && slots_[id].has_value(); }
  std::size_t count(ClassId id) const { return contains(id) ? 1 : 0; }

  iterator find(ClassId id) {
    if (!contains(id)) return end();
    return iterator(slots_.data() + id, slots_.data() + slots_.size());
  }
  const_iterator find(ClassId id) const {
    if (!contains(id)) return end();
    return const_iterator(slots_.data() + id, slots_.data() + slots_.size());
  }

  // The id must be present.
  T& at(ClassId id) {
    KELM_ASSERT(contains(id), "class id has an entry");
    return slots_[id]->second;
  }
  const T& at(ClassId id) const {
    KELM_ASSERT(contains(id), "class id has an entry");
    return slots_[id]->second;
  }
  // Null when the id has no entry.
  T* lookup(ClassId id) { return contains(id) ? &slots_[id]->second : nullptr; }
  const T* lookup(ClassId id) const { return contains(id) ? &slots_[id]->second : nullptr; }

  T& operator[](ClassId id) { return emplace(id, T{}).first->second; }

  // Keeps the present value, as std::map does.
  std::pair<iterator, bool> emplace(ClassId id, T value) {
    if (id >= slots_.size()) slots_.resize(id + 1);
    const bool fresh = !slots_[id].has_value();
    if (fresh) {
      slots_[id].emplace(id, std::move(value));
      ++size_;
    }
    return {iterator(slots_.data() + id, slots_.data() + slots_.size()), fresh};
  }

  // Room for ids below `ids` without moving the entries again.
  void reserve(std::size_t ids) { slots_.reserve(ids); }

  friend bool operator==(const ClassTable& a, const ClassTable& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace kelm::merge::kernel::class_mapping
