// The hover of event-test annotations, from the annotation catalogue.
#include "kelm_lsp/annotations/annotation_hover.h"

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_annotation/editor/assistance.h"

namespace kelm_lsp {

std::optional<AnnotationHoverText> annotation_hover(std::string_view text, std::size_t byte_offset) {
  auto found = kelm_annotation::editor::hover(text, byte_offset, kelm_annotation::catalogue::ANNOTATIONS);
  if (!found) return std::nullopt;
  return AnnotationHoverText{std::move(found->markdown), found->start, found->end};
}

}  // namespace kelm_lsp
