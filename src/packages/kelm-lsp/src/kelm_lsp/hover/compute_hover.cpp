/*
 * Answers a hover by trying sources in order: an annotation at the cursor, a localisation key in a
 * localisation document, the general document hover, and last the workspace hover. The first
 * answer wins, so the order decides what shows where several apply.
 */
#include "kelm_lsp/hover/compute_hover.h"

#include "kelm_lsp/annotations/annotation_hover.h"
#include "kelm_lsp/hover/workspace_hover.h"
#include "kelm/editor/hover/document_hover.h"
#include "kelm_lsp/localisation/localisation_document.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

namespace kelm_lsp {

namespace position = kelm::game::eu4::editor::position;

std::optional<HoverAnswer> compute_hover(const HoverInputs& inputs) {
  const std::string_view text = inputs.text;
  const auto offset = position::byte_offset(text, inputs.position.line, inputs.position.character, inputs.encoding);
  if (offset) {
    if (auto annotation = annotation_hover(text, *offset)) {
      const auto start = position::position_at(text, annotation->start, inputs.encoding);
      const auto end = position::position_at(text, annotation->end, inputs.encoding);
      // An annotation whose range does not convert falls through to the later sources, unlike the
      // document hover below, which then gives no answer.
      if (start && end) return HoverAnswer{std::move(annotation->markdown), {*start, *end}};
    }
  }
  if (is_localisation_document(inputs.path))
    if (auto key = localisation_key_hover(inputs)) return key;
  std::optional<kelm::model::game_path::GamePath> game_path;
  if (inputs.game_path) game_path = inputs.game_path->as_path();
  auto hover = kelm::game::eu4::editor::hover::document_hover(
      inputs.path, game_path, text, offset, inputs.schema ? &*inputs.schema : nullptr,
      inputs.snapshot ? &inputs.snapshot->schema_workspace : nullptr);
  if (!hover) return workspace_hover(inputs);
  const auto range = position::range_from_span(text, hover->range, inputs.encoding);
  if (!range) return std::nullopt;
  return HoverAnswer{std::move(hover->markdown), *range};
}

}  // namespace kelm_lsp
