#pragma once
// Dedicated extractors of common tables whose entries refer to countries, provinces, religions,
// estates and other things by name.

#include "kelm/game/eu4/script/extractors/resource_extractor.h"

namespace kelm::game::eu4::script::extractors {

// common/countries: a country's religion, graphics, units and idea groups, at the top level.
class CountriesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/country_tags: each tag and the country file it points at.
class CountryTagsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/religions: the papal tag, centres of religion, heresies and allowed conversions.
class ReligionsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/bookmarks: the countries, centre, name and description of each bookmark.
class BookmarksExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/estate_privileges: tooltips, estates, icons and mechanics of each privilege.
class EstatePrivilegesExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

// common/government_mechanics: interfaces, powers, tooltips and the events a mechanic fires.
class GovernmentMechanicsExtractor final : public ResourceExtractor {
 public:
  void extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key, parser::Span position,
               const parser::AstValue& value) const override;
};

}  // namespace kelm::game::eu4::script::extractors
