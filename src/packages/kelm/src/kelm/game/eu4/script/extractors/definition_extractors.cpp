/*
 * Picks out the names that content files define when the shape of the file, not just a key list,
 * decides what counts as a name. Each extractor sees one key and value at a time, tests the key,
 * the value's form and often the nesting depth, and records the result under a fixed kind or under
 * the key itself. Input that fails the tests is silently skipped. The extractors keep no state, so
 * calls do not depend on one another.
 */
#include "kelm/game/eu4/script/extractors/definition_extractors.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/script/extractors/configurable_extractors.h"
#include "kelm/game/eu4/script/extractors/dedicated_helpers.h"
#include "kelm/game/eu4/script/extractors/value_checks.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using cwt::is_country_tag;

// The block keys whose direct child blocks count as decisions; DecisionsExtractor ignores blocks
// under other keys.
constexpr std::array<std::string_view, 4> kDecisionLists = {"country_decisions", "province_decisions", "religion_decisions",
                                                            "government_decisions"};

constexpr std::array<std::string_view, 10> kFederationScalarKeys = {
    "cost_type", "gfx",  "graphical_culture", "government", "icon", "localization", "religion", "technology_group",
    "tooltip",   "custom_tooltip"};
constexpr std::array<std::string_view, 1> kFederationListKeys = {"names"};
// The table holds only views of the key arrays above, so those arrays must live as long as it
// does; at namespace scope they do.
const NamedDefinitionTable kFederationTable{"federation_advancement_definition", kFederationScalarKeys, kFederationListKeys};

// Blocks of a culture group that hold its names and modifiers, not cultures.
constexpr std::array<std::string_view, 5> kCultureGroupAttributes = {"male_names", "female_names", "dynasty_names", "country",
                                                                     "province"};

// A top-level block whose key may name a definition.
bool is_top_level_definition(const SemanticIndex& index, ScopeId scope, std::string_view key, const parser::AstValue& value) {
  // A top-level block with a keyword such as "condition" as its key is control syntax, not a name,
  // and is turned away here.
  return value.is_block() && is_top_level(index, scope) && !is_reserved_key(key);
}

}  // namespace

void EventsExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key, parser::Span position,
                              const parser::AstValue& value) const {
  // Ends the call for this key even when the value is a block, which then records nothing.
  if (key == "namespace") {
    if (const auto text = scalar_text(value)) record_resource_reference(index, context, position, "event_namespace", *text);
    return;
  }
  if ((key == "country_event" || key == "province_event") && value.is_block()) {
    // The first scalar id wins. An event block without one is left out, since there is no name to
    // record.
    if (const auto id = first_scalar_of(value, "id")) record_resource_reference(index, context, position, "event_definition", *id);
  }
}

void DecisionsExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key, parser::Span position,
                                 const parser::AstValue& value) const {
  if (!value.is_block() || !is_one_of(kDecisionLists, key)) return;
  for (const parser::AstStatement& entry : value.items()) {
    // Only direct children with a block value count: { a = { } b = yes } records "a" alone.
    if (entry.is_assignment() && entry.value().is_block())
      record_resource_reference(index, context, position, "decision_definition", entry.key());
  }
}

void CulturesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                parser::Span position, const parser::AstValue& value) const {
  // The depth test separates a culture from its group: in g = { c = { } male_names = { } } the
  // group g is top level and fails, c is recorded, and male_names is dropped by the attribute
  // list.
  if (value.is_block() && is_one_block_deep(index, scope) && !is_reserved_key(key) && !is_one_of(kCultureGroupAttributes, key)) {
    record_resource_reference(index, context, position, "culture_definition", key);
  }
}

void CustomGuiExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                 parser::Span position, const parser::AstValue& value) const {
  if (!key.starts_with("custom_") || !value.is_block() || !is_top_level(index, scope)) return;
  const auto name = first_scalar_of(value, "name");
  // The element is known by its name entry, not by its custom_ key; a missing or empty name
  // records nothing.
  if (name && !name->empty()) record_resource_reference(index, context, position, "custom_gui_definition", *name);
}

void NewDiplomaticActionsExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                            parser::Span position, const parser::AstValue& value) const {
  // static_actions is a top-level block like the others, so it has to be excluded by key.
  if (key != "static_actions" && is_top_level_definition(index, scope, key, value)) {
    record_resource_reference(index, context, position, "new_diplomatic_action_definition", key);
  }
}

void PeaceTreatiesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                     parser::Span position, const parser::AstValue& value) const {
  if (is_top_level_definition(index, scope, key, value)) {
    // A treaty is recorded through the three text keys built from its own key: for "abc" these are
    // "abc_desc", "CB_ALLOWED_abc" and "PEACE_abc", each under a separate kind.
    record_resource_reference(index, context, position, "localisation_desc", fmt::format("{}_desc", key));
    record_resource_reference(index, context, position, "localisation_cb_allowed", fmt::format("CB_ALLOWED_{}", key));
    record_resource_reference(index, context, position, "localisation_peace", fmt::format("PEACE_{}", key));
    return;
  }
  if (const auto text = scalar_text(value); text && key == "power_projection") {
    record_resource_reference(index, context, position, key, *text);
  }
}

void MercenaryCompaniesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                          parser::Span position, const parser::AstValue& value) const {
  if (is_top_level_definition(index, scope, key, value)) {
    record_resource_reference(index, context, position, "localisation", key);
    return;
  }
  if (const auto text = scalar_text(value)) {
    // The tag and home_province values must look like a country tag or a province number before
    // they are recorded; the description key is taken as it is.
    if ((key == "tag" && is_country_tag(*text)) || key == "mercenary_desc_key" ||
        (key == "home_province" && is_province_number(*text))) {
      record_resource_reference(index, context, position, key, *text);
    }
  }
  // A top-level block with an unreserved key has already returned above, so such a block named
  // sprites is treated as a company and its items are not read here.
  if (key == "sprites") record_each(index, context, position, "sprites", scalar_item_texts(value));
}

void ProvinceNamesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                     parser::Span position, const parser::AstValue& value) const {
  const auto text = scalar_text(value);
  // Accepts only top-level lines of the form number = text; a block value gives no text and ends
  // the call.
  if (!text || !is_province_number(key) || !is_top_level(index, scope)) return;
  // The table has no name inside the file, so it comes from the file name. Without a stem even the
  // province id and its text are not recorded.
  const auto stem = context_file_stem(context);
  if (!stem) return;
  record_resource_reference(index, context, position, "province_name_table", *stem);
  record_resource_reference(index, context, position, "province_id", key);
  record_resource_reference(index, context, position, "province_name_literal", *text);
}

void FederationAdvancementsExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                              parser::Span position, const parser::AstValue& value) const {
  // The general table runs first for the definition, its scalar keys and its names list. "tag" is
  // not among those scalar keys, so the check below does not record the same value twice.
  kFederationTable.extract(index, scope, context, key, position, value);
  if (const auto text = scalar_text(value); text && key == "tag" && is_country_tag(*text)) {
    record_resource_reference(index, context, position, "tag", *text);
  }
}

}  // namespace kelm::game::eu4::script::extractors
