/*
 * Looks up annotation arguments and turns diagnostic codes into names and severities.
 * AnnotationDiagnostic::make() takes the severity from severity_of(), so code that reports through
 * it cannot give one code two severities.
 */
#include "kelm_annotation/extract/extraction.h"

namespace kelm_annotation::extract {

const value::AnnotationValue* Annotation::get(std::string_view key) const {
  // A linear scan that may stop at the first match, since keys are unique. The pointer refers into
  // `arguments` and is valid only while that vector is alive and unchanged.
  for (const AnnotationArgument& argument : arguments)
    if (argument.key == key) return &argument.value;
  return nullptr;
}

std::string_view code_name(AnnotationDiagnosticCode code) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a code is added.
  switch (code) {
    case AnnotationDiagnosticCode::Parse: return "parse";
    case AnnotationDiagnosticCode::Malformed: return "malformed";
    case AnnotationDiagnosticCode::UnknownAnnotation: return "unknown_annotation";
    case AnnotationDiagnosticCode::UnknownParameter: return "unknown_parameter";
    case AnnotationDiagnosticCode::MissingParameter: return "missing_parameter";
    case AnnotationDiagnosticCode::DuplicateParameter: return "duplicate_parameter";
    case AnnotationDiagnosticCode::InvalidValue: return "invalid_value";
    case AnnotationDiagnosticCode::Orphan: return "orphan";
    case AnnotationDiagnosticCode::Nested: return "nested";
    case AnnotationDiagnosticCode::UnsupportedTarget: return "unsupported_target";
    case AnnotationDiagnosticCode::DuplicateModifier: return "duplicate_modifier";
  }
  // Reached only by a value outside the enumerators, which gets an empty name.
  return {};
}

AnnotationSeverity severity_of(AnnotationDiagnosticCode code) {
  return code == AnnotationDiagnosticCode::UnknownAnnotation ? AnnotationSeverity::Warning : AnnotationSeverity::Error;
}

AnnotationDiagnostic AnnotationDiagnostic::make(AnnotationDiagnosticCode code, source::SourceSpan span,
                                                std::string message) {
  return AnnotationDiagnostic{std::move(span), std::move(message), severity_of(code), code};
}

}  // namespace kelm_annotation::extract
