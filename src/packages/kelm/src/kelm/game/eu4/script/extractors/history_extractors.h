#pragma once
// Extractors of the history files: the countries, provinces and people that wars, advisors,
// countries, provinces and diplomatic relations refer to.

#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// history/wars: the sides of a war and its locations.
class WarsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// history/advisors: each top-level advisor block defines "advisor_{id}".
class AdvisorHistoryExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// history/countries: the country of origin and the capital.
class CountryHistoryExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// history/provinces: owners, controllers and cores.
class ProvinceHistoryExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// history/diplomacy: relations between two countries, and the emperors set on a date.
class DiplomacyHistoryExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

}  // namespace kelm::game::eu4::script::extractors
