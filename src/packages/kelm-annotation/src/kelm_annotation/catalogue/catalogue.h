#pragma once
// The annotation language as data: every annotation a mod author may write in a script comment,
// its parameters with their value types, the texts shown to authors, the bare values it accepts
// and the definition it must precede. Extraction checks comments against it, the editor offers
// and explains it, and the test command lists it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kelm_annotation/value/value_type.h"

namespace kelm_annotation::catalogue {

// A primary annotation defines a test case; a modifier applies to the next primary named `of`.
struct AnnotationKind {
  enum class Tag : std::uint8_t { Primary, Modifier };
  Tag tag = Tag::Primary;
  std::string_view of;  // Modifier only

  static constexpr AnnotationKind primary() { return AnnotationKind{}; }
  static constexpr AnnotationKind modifier(std::string_view of) { return AnnotationKind{Tag::Modifier, of}; }
  constexpr bool is_primary() const { return tag == Tag::Primary; }
};

struct AnnotationParameter {
  std::string_view name;
  value::ValueType value_type;
  bool required = false;
  std::string_view description;
  std::string_view example;  // written as an author would write it
};

// The bare identifiers an annotation accepts among its arguments.
struct PositionalArgument {
  std::string_view description;
  std::string_view example;
};

// The top-level definition an annotation must precede, and the keys its block must set to yes,
// each exactly once.
struct AnnotationTarget {
  std::string_view key;
  std::span<const std::string_view> required_yes;
};

struct AnnotationSpec {
  std::string_view name;  // without the "#"
  AnnotationKind kind;
  std::string_view description;
  std::span<const AnnotationParameter> params;  // in the order offered and listed
  std::optional<PositionalArgument> positional;
  std::optional<AnnotationTarget> target;

  // The parameter of exactly that name, or null.
  const AnnotationParameter* param(std::string_view name) const;
};

// The six annotations, in listing order. Callers pass it (or a part of it) to extraction and the
// editor functions.
extern const std::span<const AnnotationSpec> ANNOTATIONS;

}  // namespace kelm_annotation::catalogue
