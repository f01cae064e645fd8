#pragma once
// An open localisation document (`.yml`): its broken lines as diagnostics, and the hover of the
// key an entry defines.

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/editor/position/position.h"
#include "kelm_lsp/hover/compute_hover.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kelm_lsp {

bool is_localisation_document(const std::filesystem::path& path);

// "localisation-syntax" errors: a missing or broken language header, a line that is no entry,
// and an entry whose text has no closing quote.
void append_localisation_syntax_diagnostics(std::vector<Diagnostic>& out, std::string_view text,
                                            PositionEncoding encoding);

// On the key of an entry: the key, its text here, and how many entries of the workspace define
// it (none without a snapshot).
std::optional<HoverAnswer> localisation_key_hover(const HoverInputs& inputs);

}  // namespace kelm_lsp
