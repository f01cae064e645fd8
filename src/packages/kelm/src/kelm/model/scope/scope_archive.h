#pragma once
// How scope values lie in a zero-copy archive: a scope slot is 4 bytes (tag 0 known, 1
// unknown; one padding byte; the 16-bit scope id, read only when known), a scope set its 16
// little-endian bytes at 16-byte alignment.

#include <cstdint>
#include <cstring>

#include "kelm/model/scope/scope_set.h"
#include "kelm/model/scope/scope_type.h"
#include "kelm/platform/archive/field.h"

namespace kelm::platform::archive {

template <>
struct Leaf<model::scope::MaybeScope> {
  static constexpr bool kDefined = true;
  static constexpr std::size_t kSize = 4;
  static constexpr std::size_t kAlign = 2;
  static void write(const model::scope::MaybeScope& value, std::uint8_t* out) {
    out[0] = value.is_known() ? 0 : 1;
    const std::uint16_t id = value.is_known() ? value.scope.value : 0;
    std::memcpy(out + 2, &id, 2);
  }
  static bool valid(const std::uint8_t* p) { return p[0] <= 1; }
  static model::scope::MaybeScope read(const std::uint8_t* p) {
    if (p[0] != 0) return model::scope::MaybeScope::unknown();
    std::uint16_t id;
    std::memcpy(&id, p + 2, 2);
    return model::scope::MaybeScope::known(model::scope::ScopeType{id});
  }
};

template <>
struct Leaf<model::scope::ScopeSet> {
  static constexpr bool kDefined = true;
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kAlign = 16;
  static void write(const model::scope::ScopeSet& value, std::uint8_t* out) {
    std::memcpy(out, &value.low, 8);
    std::memcpy(out + 8, &value.high, 8);
  }
  static bool valid(const std::uint8_t*) { return true; }
  static model::scope::ScopeSet read(const std::uint8_t* p) {
    model::scope::ScopeSet set;
    std::memcpy(&set.low, p, 8);
    std::memcpy(&set.high, p + 8, 8);
    return set;
  }
};

}  // namespace kelm::platform::archive
