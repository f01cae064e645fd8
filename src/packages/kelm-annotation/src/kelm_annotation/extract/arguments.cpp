/*
 * Checks parsed argument statements one by one against a catalogue entry, turning assignments into
 * typed arguments and bare words into positional values. Problems are collected instead of ending
 * the pass, so an author sees them together, and required parameters are checked last, once every
 * given key is known. A single problem is enough to withhold the annotation.
 */
#include "kelm_annotation/extract/arguments.h"

#include <fmt/format.h>

#include <algorithm>

#include "kelm_annotation/value/game_scalars.h"
#include "kelm_annotation/value/parse_value.h"

namespace kelm_annotation::extract {
namespace {

using kelm::game::eu4::script::parser::AstStatement;
using Code = AnnotationDiagnosticCode;

}  // namespace

std::optional<Annotation> validate_arguments(const source::RelPath& path, std::string_view canvas,
                                             std::span<const AstStatement> arguments,
                                             const catalogue::AnnotationSpec& spec, const source::SourceSpan& span,
                                             std::vector<AnnotationDiagnostic>& diagnostics) {
  // The list may already hold problems of other annotations, so success is judged by growth, not
  // by emptiness.
  const std::size_t reported_before = diagnostics.size();
  const auto report = [&](Code code, const auto& range, std::string message) {
    diagnostics.push_back(AnnotationDiagnostic::make(code, source::SourceSpan::from_parser(path, range), std::move(message)));
  };
  // Keeps the address of the catalogue entry, which must therefore outlive the annotation.
  Annotation annotation{&spec, span, {}, {}};
  std::vector<std::string_view> keys_given;
  for (const AstStatement& statement : arguments) {
    if (statement.is_comment()) continue;
    if (statement.is_assignment()) {
      const std::string_view key = statement.key();
      // Looked up before the key is added, or each key would count as its own repeat. Keys are
      // noted even when unknown or badly valued, so a required parameter with an invalid value is
      // not reported as missing too.
      const bool repeated = std::ranges::find(keys_given, key) != keys_given.end();
      keys_given.push_back(key);
      const catalogue::AnnotationParameter* param = spec.param(key);
      // One report per assignment, in this order: an unknown key given twice is reported as
      // unknown both times, and the value of a duplicate is not parsed at all.
      if (!param) {
        report(Code::UnknownParameter, statement.key_span(), fmt::format("unknown #{} parameter {}", spec.name, key));
      } else if (repeated) {
        report(Code::DuplicateParameter, statement.key_span(), fmt::format("duplicate #{} parameter {}", spec.name, key));
      } else if (auto value = value::parse_value(path, canvas, statement.value(), param->value_type); !value) {
        report(Code::InvalidValue, statement.value().span(), fmt::format("{}: {}", key, value.error()));
      } else {
        annotation.arguments.push_back(AnnotationArgument{
            std::string(key), source::SourceSpan::from_parser(path, statement.key_span()), std::move(*value)});
      }
      continue;
    }
    if (!spec.positional) {
      report(Code::Malformed, statement.span(), fmt::format("#{} expects named key=value arguments", spec.name));
      continue;
    }
    const auto text = value::scalar(statement.value());
    // A bare block or a scalar that is no identifier is refused here.
    if (!text || !value::identifier(*text)) {
      report(Code::InvalidValue, statement.span(), fmt::format("#{} expects identifiers", spec.name));
      continue;
    }
    annotation.positional.push_back(PositionalValue{*text, source::SourceSpan::from_parser(path, statement.span())});
  }
  // A missing parameter has no statement to point at, so the report covers the whole annotation.
  for (const catalogue::AnnotationParameter& param : spec.params)
    if (param.required && std::ranges::find(keys_given, param.name) == keys_given.end())
      diagnostics.push_back(AnnotationDiagnostic::make(
          Code::MissingParameter, span, fmt::format("missing required #{} parameter {}", spec.name, param.name)));
  if (diagnostics.size() != reported_before) return std::nullopt;
  return annotation;
}

}  // namespace kelm_annotation::extract
