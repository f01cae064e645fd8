#pragma once
// Checks the argument statements of one annotation against its catalogue entry and the value
// types of its parameters.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kelm_annotation/extract/extraction.h"

namespace kelm_annotation::extract {

// The annotation with its arguments and positional values when every statement is valid;
// otherwise none, with every problem appended to `diagnostics`. `canvas` is the text the
// statements were parsed from; value blocks are cut out of it.
std::optional<Annotation> validate_arguments(const source::RelPath& path, std::string_view canvas,
                                             std::span<const kelm::game::eu4::script::parser::AstStatement> arguments,
                                             const catalogue::AnnotationSpec& spec, const source::SourceSpan& span,
                                             std::vector<AnnotationDiagnostic>& diagnostics);

}  // namespace kelm_annotation::extract
