#pragma once
// Extractors of the technology files: the technologies of each monarch power, numbered per file,
// and the technology groups.

#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// common/technologies. Technology blocks carry no names of their own: the game numbers them in
// file order, so each one is named after the file's current monarch power and the count of
// technologies before it in the file ("adm_tech_0", "dip_tech_3"...). The power and the count
// live in the walk context.
class TechnologiesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/technology: the groups inside the top-level block, with their start values.
class TechnologyGroupsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

}  // namespace kelm::game::eu4::script::extractors
