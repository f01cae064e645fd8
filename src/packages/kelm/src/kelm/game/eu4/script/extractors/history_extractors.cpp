/*
 * Turns single key and value entries of history scripts into resource references. An extract call
 * gets one entry, filters it by key and by the shape of its value, and hands what passes to
 * record_resource_reference or record_first_if. The classes keep no state between calls. The war,
 * country and province extractors ignore the scope, so they accept their keys at whatever depth
 * they are called for, while the advisor and diplomacy extractors demand a top-level block.
 */
#include "kelm/game/eu4/script/extractors/history_extractors.h"

#include <array>

#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/script/extractors/dedicated_helpers.h"
#include "kelm/game/eu4/script/extractors/value_checks.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using cwt::is_country_tag;

// The matched key is passed on as the kind of the reference, so a word added here also adds a
// kind.
constexpr std::array<std::string_view, 5> kWarSides = {"add_attacker", "add_defender", "rem_attacker", "rem_defender",
                                                       "country"};
constexpr std::array<std::string_view, 3> kProvinceHolders = {"owner", "controller", "add_core"};
constexpr std::array<std::string_view, 7> kRelationTypes = {"union",     "march",      "vassal",        "alliance",
                                                            "guarantee", "dependency", "royal_marriage"};

}  // namespace

void WarsExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key, parser::Span position,
                            const parser::AstValue& value) const {
  const auto text = scalar_text(value);
  if (!text) return;
  // Key and text must fit together: a location that is not a province number, or a side that is
  // not a country tag, records nothing.
  if ((is_one_of(kWarSides, key) && is_country_tag(*text)) || (key == "location" && is_province_number(*text))) {
    record_resource_reference(index, context, position, key, *text);
  }
}

void AdvisorHistoryExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                      parser::Span position, const parser::AstValue& value) const {
  if (key != "advisor" || !value.is_block() || !is_top_level(index, scope)) return;
  const auto id = first_scalar_of(value, "advisor_id");
  // Without an id the whole block is dropped, including its location, type, culture and religion.
  if (!id) return;
  // An advisor_id of 12 yields "advisor_12" as the definition and plain "12" as the id.
  record_resource_reference(index, context, position, "advisor_definition", "advisor_" + *id);
  record_resource_reference(index, context, position, "advisor_id", *id);
  record_first_if(index, context, position, value, "location", is_province_number);
  record_first_if(index, context, position, value, "type", any_text);
  record_first_if(index, context, position, value, "culture", any_text);
  record_first_if(index, context, position, value, "religion", any_text);
}

void CountryHistoryExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key,
                                      parser::Span position, const parser::AstValue& value) const {
  const auto text = scalar_text(value);
  if (!text) return;
  if ((key == "country_of_origin" && is_country_tag(*text)) || (key == "capital" && is_province_number(*text))) {
    record_resource_reference(index, context, position, key, *text);
  }
}

void ProvinceHistoryExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key,
                                       parser::Span position, const parser::AstValue& value) const {
  const auto text = scalar_text(value);
  // The text test must stay first, because the tag check dereferences the optional.
  if (text && is_one_of(kProvinceHolders, key) && is_country_tag(*text)) {
    record_resource_reference(index, context, position, key, *text);
  }
}

void DiplomacyHistoryExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                        parser::Span position, const parser::AstValue& value) const {
  if (!value.is_block() || !is_top_level(index, scope)) return;
  if (is_one_of(kRelationTypes, key)) {
    // Here the key is the recorded value: a "vassal" block gives relation_type "vassal".
    record_resource_reference(index, context, position, "relation_type", key);
    record_first_if(index, context, position, value, "first", is_country_tag);
    record_first_if(index, context, position, value, "second", is_country_tag);
  } else if (parse_date(key)) {
    // Emperors are looked up only when the key is no relation type and parses as a date.
    record_first_if(index, context, position, value, "emperor", is_country_tag);
    record_first_if(index, context, position, value, "celestial_emperor", is_country_tag);
  }
}

}  // namespace kelm::game::eu4::script::extractors
