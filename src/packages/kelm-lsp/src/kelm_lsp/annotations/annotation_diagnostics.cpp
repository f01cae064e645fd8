/*
 * Turns the findings of annotation extraction into protocol diagnostics. The text is extracted
 * once against the annotation catalogue, from ready statements when the caller has them, and each
 * finding then passes a filter and a conversion from byte offsets to editor positions in the
 * caller's encoding. Results are added at the end of the list, so what it already holds stays.
 */
#include "kelm_lsp/annotations/annotation_diagnostics.h"

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm_annotation/extract/extraction.h"
#include "kelm_annotation/source/rel_path.h"

namespace kelm_lsp {
namespace {

namespace extract = kelm_annotation::extract;
namespace position = kelm::game::eu4::editor::position;

// Annotations are checked the same whatever file holds them, so every document is read under
// one fixed relative path rather than its own, which may not be a valid one.
const kelm_annotation::source::RelPath& annotation_source_path() {
  // Built on the first call and reused; the dereference relies on make accepting this fixed name.
  static const kelm_annotation::source::RelPath path = *kelm_annotation::source::RelPath::make("annotations.txt");
  return path;
}

std::optional<Diagnostic> protocol_diagnostic(const extract::AnnotationDiagnostic& found, std::string_view text,
                                              PositionEncoding encoding) {
  // Both ends must convert, since a range needs two positions; a finding with only one usable
  // offset is given up.
  const auto start = position::position_at(text, found.span.start.offset, encoding);
  const auto end = position::position_at(text, found.span.end.offset, encoding);
  if (!start || !end) return std::nullopt;
  // Whatever is not an error becomes a warning, so a severity added later would show as a warning
  // until it is mapped here.
  const auto severity = found.severity == extract::AnnotationSeverity::Error ? DiagnosticSeverity::Error
                                                                               : DiagnosticSeverity::Warning;
  return Diagnostic{Range{*start, *end}, severity, std::string(extract::code_name(found.code)), "kelm-annotation",
                    found.message};
}

}  // namespace

void append_annotation_diagnostics(std::vector<Diagnostic>& out, std::string_view text,
                                   const std::vector<kelm::game::eu4::script::parser::AstStatement>* clean_statements,
                                   PositionEncoding encoding) {
  const auto& catalogue = kelm_annotation::catalogue::ANNOTATIONS;
  const extract::Extraction extraction =
      clean_statements ? extract::extract_parsed(annotation_source_path(), text, *clean_statements, catalogue)
                       : extract::extract(annotation_source_path(), text, catalogue);
  for (const auto& found : extraction.diagnostics) {
    if (found.code == extract::AnnotationDiagnosticCode::Parse) continue;
    if (auto diagnostic = protocol_diagnostic(found, text, encoding)) out.push_back(std::move(*diagnostic));
  }
}

}  // namespace kelm_lsp
