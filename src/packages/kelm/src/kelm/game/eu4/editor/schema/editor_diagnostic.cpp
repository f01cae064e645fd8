/*
 * Converts parser positions into the editor's zero-based ranges and puts lists of findings into a
 * repeatable order without neighbouring repeats.
 */
#include "kelm/game/eu4/editor/schema/editor_diagnostic.h"

#include <algorithm>
#include <tuple>

namespace kelm::game::eu4::editor::schema {
namespace {

std::uint32_t from_one(script::parser::SpanInt n) { return n > 0 ? n - 1 : 0; }

}  // namespace

position::Range zero_based_range(const script::parser::SpanRange& span) {
  return position::Range{{from_one(span.start.line), from_one(span.start.column)},
                         {from_one(span.end.line), from_one(span.end.column)}};
}

void sort_and_deduplicate(std::vector<EditorDiagnostic>& findings) {
  // std::unique compares neighbours only, so sorting has to come first. Stability decides which of
  // several equal findings is kept: the one added earliest, with its source and severity.
  std::stable_sort(findings.begin(), findings.end(), [](const EditorDiagnostic& a, const EditorDiagnostic& b) {
    return std::tie(a.range.start.line, a.range.start.character, a.message) <
           std::tie(b.range.start.line, b.range.start.character, b.message);
  });
  const auto same = [](const EditorDiagnostic& a, const EditorDiagnostic& b) {
    return a.range == b.range && a.code == b.code && a.message == b.message;
  };
  findings.erase(std::unique(findings.begin(), findings.end(), same), findings.end());
}

}  // namespace kelm::game::eu4::editor::schema
