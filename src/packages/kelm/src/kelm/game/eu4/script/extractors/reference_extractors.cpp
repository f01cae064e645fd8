/*
 * Picks out the references that country, tag, religion, bookmark, estate privilege and government
 * mechanic scripts make to other resources. An extract call handles one entry: scalar text is
 * recorded when its key is known and, for tags, provinces and country files, when the text has the
 * right form. List-like keys go through record_each, which gets the items of the value or the
 * values of one inner key. Only the two country extractors require the top level; the others match
 * their keys at whatever depth they are called for.
 */
#include "kelm/game/eu4/script/extractors/reference_extractors.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "kelm/game/eu4/cwt/scope_keys.h"
#include "kelm/game/eu4/script/extractors/dedicated_helpers.h"
#include "kelm/game/eu4/script/extractors/value_checks.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using cwt::is_country_tag;

// These keys share no word with the list keys below, so one entry is recorded as a scalar or as a
// list, not as both.
constexpr std::array<std::string_view, 3> kCountryScalarKeys = {"preferred_religion", "graphical_culture",
                                                                "second_graphical_culture"};
constexpr std::array<std::string_view, 2> kCountryListKeys = {"historical_units", "historical_idea_groups"};
constexpr std::array<std::string_view, 3> kPrivilegeScalarKeys = {"custom_tooltip", "estate", "icon"};
constexpr std::array<std::string_view, 4> kMechanicScalarKeys = {"gui", "power_type", "mechanic_type", "custom_tooltip"};

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Tags in the tag table are three capital letters; generated tags with digits never stand there.
bool is_letter_tag(std::string_view key) {
  // The size test comes first and guards the three index accesses.
  return key.size() == 3 && is_ascii_upper(key[0]) && is_ascii_upper(key[1]) && is_ascii_upper(key[2]);
}

bool is_country_file(std::string_view text) {
  // Prefix and suffix cannot overlap, so the shortest text accepted is "countries/.txt".
  return text.size() > 9 && text.starts_with("countries/") && text.ends_with(".txt");
}

}  // namespace

void CountriesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                 parser::Span position, const parser::AstValue& value) const {
  if (!is_top_level(index, scope)) return;
  if (const auto text = scalar_text(value); text && is_one_of(kCountryScalarKeys, key)) {
    record_resource_reference(index, context, position, key, *text);
  }
  if (is_one_of(kCountryListKeys, key)) record_each(index, context, position, key, scalar_item_texts(value));
}

void CountryTagsExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                   parser::Span position, const parser::AstValue& value) const {
  const auto text = scalar_text(value);
  // The form of the key and of the path both count, so an ordinary setting at the top level is not
  // mistaken for a tag entry.
  if (!text || !is_letter_tag(key) || !is_country_file(*text) || !is_top_level(index, scope)) return;
  // The tag becomes part of the kind and the path is the value: FRA = "countries/France.txt"
  // records "country_tag:FRA" with that path.
  record_resource_reference(index, context, position, fmt::format("country_tag:{}", key), *text);
}

void ReligionsExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key, parser::Span position,
                                 const parser::AstValue& value) const {
  if (const auto text = scalar_text(value)) {
    // Each key has its own check, so a papal_tag holding a province number is passed over.
    if ((key == "papal_tag" && is_country_tag(*text)) || (key == "center_of_religion" && is_province_number(*text))) {
      record_resource_reference(index, context, position, key, *text);
    }
  }
  // This stands outside the scalar branch because these keys are read as lists of items.
  if (key == "heretic" || key == "allowed_conversion") record_each(index, context, position, key, scalar_item_texts(value));
}

void BookmarksExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key, parser::Span position,
                                 const parser::AstValue& value) const {
  const auto text = scalar_text(value);
  if (!text) return;
  // The name and desc texts are taken as they are; only country and center have a form to check.
  if ((key == "country" && is_country_tag(*text)) || (key == "center" && is_province_number(*text)) || key == "name" ||
      key == "desc") {
    record_resource_reference(index, context, position, key, *text);
  }
}

void EstatePrivilegesExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key,
                                        parser::Span position, const parser::AstValue& value) const {
  if (const auto text = scalar_text(value); text && is_one_of(kPrivilegeScalarKeys, key)) {
    record_resource_reference(index, context, position, key, *text);
  }
  // The list is read separately from the scalar keys above, none of which is "mechanics".
  if (key == "mechanics") record_each(index, context, position, "mechanics", scalar_item_texts(value));
}

void GovernmentMechanicsExtractor::extract(SemanticIndex& index, ScopeId, WalkContext& context, std::string_view key,
                                           parser::Span position, const parser::AstValue& value) const {
  if (const auto text = scalar_text(value); text && is_one_of(kMechanicScalarKeys, key)) {
    record_resource_reference(index, context, position, key, *text);
  }
  // The event is referred to by the id inside the value, so the values of "id" are recorded rather
  // than the items of the block itself.
  if (key == "country_event") record_each(index, context, position, "country_event", values_of_key(value, "id"));
}

}  // namespace kelm::game::eu4::script::extractors
