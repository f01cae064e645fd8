/*
 * Maps definition kinds to their command-line names and back through one table, indexed by the
 * enumerator's value.
 */
#include "cli/arg/definition_kind.h"

#include "cli/arg/text.h"

#include <array>

namespace kelm_cli::cli::arg {
namespace {
// The order must be that of the SymbolKind enumerators, since both functions cast between index
// and kind: "event" stands at index 2, the value of SymbolKind::Event.
constexpr std::array<std::string_view, 6> kNames{"scripted_effect",   "scripted_trigger",
                                                 "event",             "decision",
                                                 "diplomatic_action", "triggered_modifier"};
}  // namespace

std::string_view symbol_kind_name(SymbolKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::expected<SymbolKind, std::string> parse_definition_kind(std::string_view piece) {
  const std::string_view trimmed = trim_unicode_whitespace(piece);
  if (trimmed.empty()) return std::unexpected(std::string("definition kind must not be empty"));
  std::string lowered(trimmed);
  // Folds ASCII letters only, so "Event" becomes "event" and bytes outside A to Z stay as they
  // are.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == lowered) return static_cast<SymbolKind>(i);
  }
  // Quotes the piece as it was given, before trimming and lowering.
  return std::unexpected("unsupported definition kind '" + std::string(piece) +
                         "'; expected one of: event, scripted_effect, scripted_trigger, decision, "
                         "diplomatic_action, triggered_modifier");
}

}  // namespace kelm_cli::cli::arg
