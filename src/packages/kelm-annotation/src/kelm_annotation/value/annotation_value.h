#pragma once
// The parsed value of one annotation argument, one alternative per value type.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kelm_annotation/source/source_span.h"
#include "kelm_annotation/value/game_scalars.h"
#include "kelm_annotation/value/value_type.h"

namespace kelm_annotation::value {

// Game script taken verbatim from the source, trimmed at both ends, with where it lies.
struct NativeBlock {
  std::string text;
  source::SourceSpan span;

  friend bool operator==(const NativeBlock&, const NativeBlock&) = default;
};

class AnnotationValue;

// Text and choice both hold a string, so each has a type of its own.
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Choice {
  std::string option;  // the matched option's text
  friend bool operator==(const Choice&, const Choice&) = default;
};
// Names in source order, none twice.
using Identifiers = std::vector<std::string>;
// The inner text of an effect block.
using Effects = NativeBlock;
// One block per top-level condition, in source order, at least one.
using Conditions = std::vector<NativeBlock>;
// Values of the element type, in source order, at least one.
using List = std::vector<AnnotationValue>;

class AnnotationValue {
 public:
  // Alternatives in the order of `ValueType::Kind`.
  using Variant =
      std::variant<GameDate, Tag, EventId, Text, std::uint32_t, bool, Choice, Identifiers, Effects, Conditions, List>;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AnnotationValue>)
  AnnotationValue(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: each alternative converts

  ValueType::Kind kind() const { return static_cast<ValueType::Kind>(value_.index()); }
  const Variant& variant() const { return value_; }

  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  friend bool operator==(const AnnotationValue&, const AnnotationValue&) = default;

 private:
  Variant value_;
};

}  // namespace kelm_annotation::value
