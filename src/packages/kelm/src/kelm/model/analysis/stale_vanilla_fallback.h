#pragma once
// The finding for a reference that resolves only to a base-game definition: it breaks as soon as
// the base game drops that definition.

#include <cstdint>
#include <string>
#include <string_view>

#include "kelm/model/analysis/finding.h"
#include "kelm/model/semantic/symbol_kind.h"

namespace kelm::model::analysis {

inline constexpr std::string_view kStaleVanillaFallbackRationale =
    "resolves to vanilla symbol; would break if vanilla file is removed";

Finding stale_vanilla_fallback_finding(std::string mod_id, std::string path,
                                       semantic::SymbolKind kind, std::string_view name,
                                       std::uint64_t line, std::uint64_t column,
                                       std::string_view rationale);

}  // namespace kelm::model::analysis
