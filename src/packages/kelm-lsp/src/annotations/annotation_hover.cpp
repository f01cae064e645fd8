// The definition behind annotation/annotation_hover.h: the hover task declares what it asks
// first, the annotation side answers it.
#include "annotation/annotation_hover.h"

#include "catalogue/catalogue.h"
#include "editor/assistance.h"

namespace kelm_lsp {

std::optional<AnnotationHoverText> annotation_hover(std::string_view text, std::size_t byte_offset) {
  auto found = kelm_annotation::editor::hover(text, byte_offset, kelm_annotation::catalogue::ANNOTATIONS);
  if (!found) return std::nullopt;
  return AnnotationHoverText{std::move(found->markdown), found->start, found->end};
}

}  // namespace kelm_lsp
