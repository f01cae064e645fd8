#pragma once
// Annotations read from the comments of a script file, attached to the top-level definitions
// they precede, with a coded diagnostic for every problem found on the way.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm_annotation/source/source_span.h"
#include "kelm_annotation/value/annotation_value.h"

namespace kelm_annotation::extract {

struct AnnotationArgument {
  std::string key;
  source::SourceSpan span;  // of the key
  value::AnnotationValue value;

  friend bool operator==(const AnnotationArgument&, const AnnotationArgument&) = default;
};

// A bare identifier among the arguments of an annotation that takes them.
struct PositionalValue {
  std::string text;
  source::SourceSpan span;

  friend bool operator==(const PositionalValue&, const PositionalValue&) = default;
};

// One valid annotation.
struct Annotation {
  const catalogue::AnnotationSpec* spec = nullptr;
  source::SourceSpan span;  // from the "#" of its first line to just after ")"
  std::vector<AnnotationArgument> arguments;  // in source order, keys unique
  std::vector<PositionalValue> positional;

  // The value of the first argument with exactly that key; null when none.
  const value::AnnotationValue* get(std::string_view key) const;
};

struct PrimaryAnnotation {
  Annotation annotation;
  std::vector<Annotation> modifiers;  // in source order, at most one per name
};

struct AnnotatedDefinition {
  std::string key;  // empty for a bare value
  std::optional<std::string> id;
  source::SourceSpan span;
  std::vector<PrimaryAnnotation> annotations;  // in source order, never empty
};

enum class AnnotationSeverity : std::uint8_t { Error, Warning };

enum class AnnotationDiagnosticCode : std::uint8_t {
  Parse,
  Malformed,
  UnknownAnnotation,
  UnknownParameter,
  MissingParameter,
  DuplicateParameter,
  InvalidValue,
  Orphan,
  Nested,
  UnsupportedTarget,
  DuplicateModifier,
};

// The snake_case name consumers report a code under ("unknown_annotation").
std::string_view code_name(AnnotationDiagnosticCode code);
// Unknown annotations warn; every other code is an error.
AnnotationSeverity severity_of(AnnotationDiagnosticCode code);

struct AnnotationDiagnostic {
  source::SourceSpan span;
  std::string message;
  AnnotationSeverity severity = AnnotationSeverity::Error;
  AnnotationDiagnosticCode code = AnnotationDiagnosticCode::Parse;

  // A diagnostic with the severity of its code.
  static AnnotationDiagnostic make(AnnotationDiagnosticCode code, source::SourceSpan span, std::string message);
};

struct Extraction {
  std::vector<AnnotatedDefinition> definitions;   // in source order
  std::vector<AnnotationDiagnostic> diagnostics;  // in the order found
};

// Parses `source` under `path`; a text that does not parse cleanly gives its parse diagnostics
// and nothing else.
Extraction extract(const source::RelPath& path, std::string_view source,
                   std::span<const catalogue::AnnotationSpec> catalogue);

// The same over statements already parsed from exactly `source`: their spans cut it.
Extraction extract_parsed(const source::RelPath& path, std::string_view source,
                          std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                          std::span<const catalogue::AnnotationSpec> catalogue);

}  // namespace kelm_annotation::extract
