#pragma once
// One game scope type (country, province, ...) as the number the process-wide scope registry
// handed out for its name, and the "maybe known" wrapper the semantic index uses for THIS.

#include <compare>
#include <cstdint>
#include <string>

namespace kelm::model::scope {

struct ScopeType {
  std::uint16_t value = 0;

  constexpr ScopeType() = default;
  constexpr explicit ScopeType(std::uint16_t number) : value(number) {}

  friend constexpr bool operator==(ScopeType, ScopeType) = default;
  friend constexpr auto operator<=>(ScopeType, ScopeType) = default;
};

// "ScopeType(7)".
std::string debug_string(ScopeType scope);

// A scope type that may not be known. Variant numbers: Known 0, Unknown 1. An Unknown value
// always carries scope 0 so that equality never looks at a meaningless payload.
struct MaybeScope {
  enum class Tag : std::uint16_t { Known = 0, Unknown = 1 };

  Tag tag = Tag::Unknown;
  ScopeType scope{};

  static constexpr MaybeScope known(ScopeType s) { return MaybeScope{Tag::Known, s}; }
  static constexpr MaybeScope unknown() { return MaybeScope{Tag::Unknown, ScopeType{}}; }

  constexpr bool is_known() const { return tag == Tag::Known; }

  friend constexpr bool operator==(MaybeScope, MaybeScope) = default;
};

// "Unknown" or "Known(ScopeType(3))".
std::string debug_string(MaybeScope scope);

}  // namespace kelm::model::scope
