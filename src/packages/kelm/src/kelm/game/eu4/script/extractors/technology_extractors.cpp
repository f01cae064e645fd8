/*
 * Turns technology files into references by watching assignments in file order. A monarch_power
 * statement sets the power in the walk context, and each later technology block combines it with
 * the running counter to form its name. The group extractor keeps no such state and looks at one
 * block at a time. Statements must therefore reach the technology extractor in the order they
 * stand in the file, with one context per file.
 */
#include "kelm/game/eu4/script/extractors/technology_extractors.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "kelm/game/eu4/script/extractors/dedicated_helpers.h"

namespace kelm::game::eu4::script::extractors {
namespace {

// The lower-case prefix of a technology's name; none for anything but the three powers as the
// game writes them.
std::optional<std::string_view> technology_prefix(const std::optional<std::string>& monarch_power) {
  // The match is exact, so "adm" in lower case gives none.
  if (!monarch_power) return std::nullopt;
  if (*monarch_power == "ADM") return "adm";
  if (*monarch_power == "DIP") return "dip";
  if (*monarch_power == "MIL") return "mil";
  return std::nullopt;
}

}  // namespace

void TechnologiesExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                    parser::Span position, const parser::AstValue& value) const {
  if (!is_top_level(index, scope)) return;
  if (key == "monarch_power") {
    if (!value.is_scalar()) return;
    // The text is stored even when it is not one of the three powers; technologies after it are
    // then skipped until a valid power follows.
    context.monarch_power = value.scalar().as_text();
    record_resource_reference(index, context, position, "monarch_power", *context.monarch_power);
    return;
  }
  if (key != "technology") return;
  const auto prefix = technology_prefix(context.monarch_power);
  // A technology without a usable power records nothing and leaves the counter alone.
  if (!prefix) return;
  // After "MIL", the first two blocks become "mil_tech_0" and "mil_tech_1". Setting the power
  // again does not restart the count.
  const std::string name = fmt::format("{}_tech_{}", *prefix, context.technology_counter);
  ++context.technology_counter;
  record_resource_reference(index, context, position, "technology_definition", name);
  record_each(index, context, position, "year", values_of_key(value, "year"));
  record_each(index, context, position, "expects_institution", child_block_keys(value, "expects_institution"));
  record_each(index, context, position, "enable", yes_keys(value));
}

void TechnologyGroupsExtractor::extract(SemanticIndex& index, ScopeId scope, WalkContext& context, std::string_view key,
                                        parser::Span position, const parser::AstValue& value) const {
  if (!value.is_block() || !is_one_block_deep(index, scope) || is_reserved_key(key)) return;
  record_resource_reference(index, context, position, "technology_group", key);
  record_first_if(index, context, position, value, "start_level", any_text);
  record_first_if(index, context, position, value, "start_cost_modifier", any_text);
  record_first_if(index, context, position, value, "nation_designer_unit_type", any_text);
  if (const auto cost = nested_scalar(value.items(), "nation_designer_cost", "value")) {
    record_resource_reference(index, context, position, "nation_designer_cost_value", *cost);
  }
}

}  // namespace kelm::game::eu4::script::extractors
