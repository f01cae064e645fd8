#pragma once
// A bounded table of block kinds by key, one per walker thread. Every event file asks for the
// kind of `option`, every decisions file for the kind of `potential`, and each answer costs several
// binding walks over the rule pack; the table answers a repeated question with one hash probe.
// When it is full it starts over, so a thread that meets many distinct chains keeps at most
// `capacity` answers.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kelm/game/eu4/script/walker/schema_seam.h"
#include "kelm/util/text_set.h"

namespace kelm::game::eu4::script::walker {

class ChainKindMemo {
 public:
  explicit ChainKindMemo(std::size_t capacity) : capacity_(capacity) {}

  // The kind remembered under `key`, or the one `compute()` gives, which is then remembered.
  template <typename Compute>
  BlockKind find_or_add(std::string_view key, Compute&& compute) {
    if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
    const BlockKind kind = std::forward<Compute>(compute)();
    if (entries_.size() >= capacity_) entries_.clear();
    entries_.emplace(std::string(key), kind);
    return kind;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  std::size_t capacity_;
  std::unordered_map<std::string, BlockKind, util::TextHash, std::equal_to<>> entries_;
};

}  // namespace kelm::game::eu4::script::walker
