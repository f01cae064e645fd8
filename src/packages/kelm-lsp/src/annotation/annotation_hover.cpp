#include "annotation/annotation_hover.h"

namespace kelm_lsp {

// Stub until the annotation steps land: no annotation is explained yet.
std::optional<AnnotationHoverText> annotation_hover(std::string_view, std::size_t) { return std::nullopt; }

}  // namespace kelm_lsp
