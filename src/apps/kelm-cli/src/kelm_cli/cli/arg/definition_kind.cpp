/*
 * Parses a definition kind by comparing its trimmed, lowered text with each entry of the model's
 * kind list. A kind added to that list is accepted here at once, but the names in the error text
 * are written by hand.
 */
#include "kelm_cli/cli/arg/definition_kind.h"

#include "kelm_cli/cli/arg/text.h"

namespace kelm_cli::cli::arg {

std::expected<SymbolKind, std::string> parse_definition_kind(std::string_view piece) {
  const std::string_view trimmed = trim_unicode_whitespace(piece);
  if (trimmed.empty()) return std::unexpected(std::string("definition kind must not be empty"));
  std::string lowered(trimmed);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (SymbolKind kind : kelm::model::semantic::kAllSymbolKinds) {
    // The comparison is exact and the input is already lowered, so a kind's text can match only
    // without ASCII capitals.
    if (kelm::model::semantic::symbol_kind_text(kind) == lowered) return kind;
  }
  // The listed order is the one users read in the docs, not the enumeration's.
  return std::unexpected("unsupported definition kind '" + std::string(piece) +
                         "'; expected one of: event, scripted_effect, scripted_trigger, decision, "
                         "diplomatic_action, triggered_modifier");
}

}  // namespace kelm_cli::cli::arg
