#pragma once
// Dedicated extractors of families whose files define named things in a shape of their own:
// events, decisions, cultures, custom GUI elements, diplomatic actions, peace treaties,
// mercenary companies, province name tables and federation advancements.

#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// events: namespaces, and the ids of country and province events.
class EventsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// decisions, events/decisions: every block inside a decision list is a decision.
class DecisionsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/cultures: the cultures inside each culture group. The group's own name lists and
// modifier blocks stand at the same depth and are not cultures.
class CulturesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/custom_gui: the name of each custom_* element.
class CustomGuiExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/new_diplomatic_actions: each top-level block but the static actions.
class NewDiplomaticActionsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/peace_treaties: the localisation keys of each treaty, and power projection references.
class PeaceTreatiesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/mercenary_companies: each company's localisation key and what it refers to.
class MercenaryCompaniesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/province_names: the table named by the file stem, and the name of each province.
class ProvinceNamesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/federation_advancements: a definition table whose entries may name a country.
class FederationAdvancementsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

}  // namespace kelm::game::eu4::script::extractors
