#pragma once
// Extractors of the random-map data: the name tables, the tiles and the scenarios.

#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// map/random_names: the table a file holds (named by its file stem, recorded once per file) and
// its "token:category" names.
class RandomMapNamesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// map/random/tiles: the tile a file defines (recorded once per file), its size and its colour
// groups.
class RandomMapTilesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// map/random/scenarios: each top-level block is a scenario with its setting and name keys.
class RandomMapScenariosExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

}  // namespace kelm::game::eu4::script::extractors
