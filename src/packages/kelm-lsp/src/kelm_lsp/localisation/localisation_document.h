#pragma once
// An open localisation document (`.yml`): its broken lines as diagnostics, and the hover of the
// key an entry defines.

#include "kelm_lsp/diagnostics/diagnostic.h"
#include "kelm/game/eu4/editor/position/position.h"
#include "kelm_lsp/hover/compute_hover.h"

#include <cstdint>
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

// The entry whose key holds byte `offset` of `text` (or ends right before it): its key, its text
// between the quotes, the line (from 1) and the key's byte column on that line (from 0).
struct LocalisationEntryAt {
  std::string_view key;
  std::string_view text;
  std::uint64_t line = 1;
  std::size_t column = 0;
};
std::optional<LocalisationEntryAt> localisation_entry_at(std::string_view text, std::size_t offset);

// On the key of an entry: the key, its text here, and how many entries of the workspace define
// it (none without a snapshot).
std::optional<HoverAnswer> localisation_key_hover(const HoverInputs& inputs);

}  // namespace kelm_lsp
