#pragma once
// Mistakes in the event-test annotations written in a document's comments, as protocol
// diagnostics under the source "kelm-annotation".

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/script/parser/ast.h"

#include <string_view>
#include <vector>

namespace kelm_lsp {

// Appends the annotation diagnostics of `text` in extraction order, those of kind parse left out
// (the parse problems are reported on their own) and those whose offsets have no position
// dropped. `clean_statements`, when given, are the statements of a Clausewitz parse of exactly
// `text` without diagnostics; extraction reads them instead of parsing again.
void append_annotation_diagnostics(std::vector<Diagnostic>& out, std::string_view text,
                                   const std::vector<kelm::game::eu4::script::parser::AstStatement>* clean_statements,
                                   PositionEncoding encoding);

}  // namespace kelm_lsp
