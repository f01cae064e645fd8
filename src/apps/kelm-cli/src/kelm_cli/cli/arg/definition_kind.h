#pragma once
// The parser of `graph --definition-kinds` values into the script symbol kinds.

#include "kelm/model/semantic/symbol_kind.h"

#include <expected>
#include <string>
#include <string_view>

namespace kelm_cli::cli::arg {

using SymbolKind = kelm::model::semantic::SymbolKind;

// One comma-separated piece of a --definition-kinds value: trimmed, ASCII-lowered, matched
// against the kinds' command-line texts. The error is the reason shown to the user.
std::expected<SymbolKind, std::string> parse_definition_kind(std::string_view piece);

}  // namespace kelm_cli::cli::arg
