#pragma once
// The Workshop side of resolution: checking that a reviewed Workshop mod is still the
// installation Steam records, and the key that names its semantic snapshot.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kelm/game/eu4/script/parse_cache/recovery_scorer.h"
#include "kelm/game/eu4/script/semantic_indexer_identity.h"
#include "kelm/playset/resolved_mod.h"
#include "kelm/playset/steam/workshop_identity.h"

namespace kelm::input::resolve {

struct WorkshopCheckError {
  enum class Kind { NotFound, InvalidInput, Other };
  Kind kind = Kind::Other;
  std::string message;
};

// Success when the library's manifest still records `identity` for the item at `root`.
std::expected<void, WorkshopCheckError> validate_workshop_identity(
    std::string_view label, const std::optional<std::string>& steam_id, const std::optional<std::filesystem::path>& root,
    const playset::steam::WorkshopInstallIdentity& identity);

// 64 lowercase hexadecimal digits; none for a mod without a Workshop identity. Reordering or
// repeating the patterns does not change it. The recovery scorer's identity is part of it, since
// a snapshot holds the recovered reading of the mod's broken files, and so is the semantic
// indexer's, since it holds the records the indexer made.
std::optional<std::string> workshop_semantic_snapshot_key(
    std::span<const std::string> extra_ignore_patterns, const ResolvedMod& mod,
    std::string_view scorer_identity = game::eu4::script::parse_cache::kRecoveryScorerIdentity,
    std::string_view indexer_identity = game::eu4::script::kSemanticIndexerIdentity);

}  // namespace kelm::input::resolve
