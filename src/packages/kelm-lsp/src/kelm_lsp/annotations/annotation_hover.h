#pragma once
// The hover of an event-test annotation, asked first by the hover task.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelm_lsp {

struct AnnotationHoverText {
  std::string markdown;
  std::size_t start = 0;  // the element's bytes in the text, end exclusive
  std::size_t end = 0;
};

// What the annotation element at `byte_offset` of `text` means; none off annotations.
std::optional<AnnotationHoverText> annotation_hover(std::string_view text, std::size_t byte_offset);

}  // namespace kelm_lsp
