#pragma once
// The declared type of an annotation parameter. Catalogue entries hold these as constant data,
// so a choice's options and a list's element type are references to static storage.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelm_annotation::value {

struct ValueType {
  // In declaration order, the order of `AnnotationValue`'s alternatives too.
  enum class Kind : std::uint8_t {
    Date,
    Tag,
    EventId,
    Text,
    Integer,
    Bool,
    Choice,
    Identifiers,
    Effects,
    Conditions,
    List,
  };

  Kind kind = Kind::Text;
  // Integer: inclusive bounds.
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  // Choice: the allowed texts in order.
  std::span<const std::string_view> options;
  // List: the type of every element.
  const ValueType* element = nullptr;

  static constexpr ValueType of(Kind kind) { return ValueType{.kind = kind}; }
  static constexpr ValueType integer(std::uint32_t min, std::uint32_t max) {
    return ValueType{.kind = Kind::Integer, .min = min, .max = max};
  }
  static constexpr ValueType choice(std::span<const std::string_view> options) {
    return ValueType{.kind = Kind::Choice, .options = options};
  }
  static constexpr ValueType list(const ValueType& element) { return ValueType{.kind = Kind::List, .element = &element}; }

  // The short description editors and listings show ("country tag", "integer (0..=36500)",
  // "on | off", "{ date ... }").
  std::string describe() const;
};

// The tag a value type is written with in machine-readable output ("date", "event_id", ...).
std::string_view value_type_tag(ValueType::Kind kind);

}  // namespace kelm_annotation::value
