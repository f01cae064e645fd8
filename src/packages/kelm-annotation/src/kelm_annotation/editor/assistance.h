#pragma once
// Completion and hover for the parameter keys of annotations, built from the catalogue so that
// editors show the same names, types, descriptions and examples as the rest of the system.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm_annotation::editor {

struct AnnotationCompletion {
  std::string label;        // the parameter name
  std::string insert_text;  // "name = example"
  std::string detail;       // "type (optional) — description"

  friend bool operator==(const AnnotationCompletion&, const AnnotationCompletion&) = default;
};

struct AnnotationHover {
  std::string markdown;
  std::size_t start = 0;  // the key's bytes, end exclusive
  std::size_t end = 0;
};

// The parameters that may be completed at `cursor`: none outside an annotation's argument
// list, an empty list where no key is being typed.
std::optional<std::vector<AnnotationCompletion>> completions(std::string_view text, std::size_t cursor,
                                                             std::span<const catalogue::AnnotationSpec> catalogue);
// The same over the text's `annotation_statements`.
std::optional<std::vector<AnnotationCompletion>> completions(
    std::string_view text, std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
    std::size_t cursor, std::span<const catalogue::AnnotationSpec> catalogue);

// What the parameter key under `cursor` means; none when no known key is there.
std::optional<AnnotationHover> hover(std::string_view text, std::size_t cursor,
                                     std::span<const catalogue::AnnotationSpec> catalogue);

}  // namespace kelm_annotation::editor
