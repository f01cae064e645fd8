// Completions inside event-test annotations, from the annotation catalogue.
#include "kelm_lsp/annotations/annotation_completions.h"

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_annotation/editor/assistance.h"

namespace kelm_lsp {
namespace {

// Protocol completion item kind and the rank group that annotation offers sort in.
constexpr int kFieldKind = 5;
constexpr std::uint8_t kAnnotationRank = 2;

}  // namespace

std::optional<std::vector<CompletionCandidate>> annotation_completions(std::string_view text, const DocumentTree* tree,
                                                                      std::size_t offset) {
  const auto& catalogue = kelm_annotation::catalogue::ANNOTATIONS;
  auto offers = tree ? kelm_annotation::editor::completions(text, tree->for_annotations(text)->statements, offset, catalogue)
                     : kelm_annotation::editor::completions(text, offset, catalogue);
  if (!offers) return std::nullopt;
  std::vector<CompletionCandidate> candidates;
  candidates.reserve(offers->size());
  for (auto& offer : *offers)
    candidates.push_back(CompletionCandidate{std::move(offer.label), std::move(offer.insert_text),
                                             std::move(offer.detail), kFieldKind, kAnnotationRank});
  return candidates;
}

}  // namespace kelm_lsp
