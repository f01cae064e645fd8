/*
 * Generates the script that cuts the candidate provinces down by superregion, region and area
 * before they are listed. narrowing_branches writes the routing, which reads a level flag and
 * fires the matching event; picker_narrowing writes those events and the definitions their options
 * call. Choosing an option clears candidate flags, raises the level and routes again, until level
 * 3 fills and shows the list. Both functions derive event numbers from positions in the same
 * Geography, so they must be given the same one in the same order.
 */
#include "kelm/game/eu4/gui/decision/picker/picker_narrowing.h"

#include <fmt/format.h>

#include "kelm/game/eu4/gui/decision/picker/picker_builders.h"
#include "kelm/game/eu4/gui/decision/picker/picker_parts.h"
#include "kelm/game/eu4/gui/decision/picker/player_slots.h"

namespace kelm::game::eu4::gui::decision::picker {

using script::parser::AstStatement;

namespace {

constexpr std::uint64_t kSuperregionEventBase = 10;
constexpr std::uint64_t kRegionEventBase = 200;

Statements narrowing_single(AstStatement statement) {
  Statements out;
  out.push_back(std::move(statement));
  return out;
}

AstStatement level_flag_check(std::string_view id, int level) {
  return identifier_assignment("has_country_flag", picker_name(id, fmt::format("level_{}", level)));
}

// The first group that still has a candidate decides which event fires, by its index in `groups`.
// If none matches, the `else` sets level 3 and lists at once, so candidates outside the known
// geography can still be picked.
Statements group_chain(std::string_view id, std::string_view test, std::span<const GeographyGroup> groups,
                       std::uint64_t base) {
  std::vector<std::string> keys;
  for (const GeographyGroup& group : groups) keys.push_back(group.key);
  Statements chain = event_branches(keys, {.offset = 0, .base = base, .prefix = std::string(id),
                                           .event_namespace = std::string(id), .test = std::string(test)});
  Statements otherwise = narrowing_single(identifier_assignment("set_country_flag", picker_name(id, "level_3")));
  for (AstStatement& statement : fill_and_list(id)) otherwise.push_back(std::move(statement));
  chain.push_back(block_assignment("else", std::move(otherwise)));
  return chain;
}

// Written as `else_if`, so it is valid only after an earlier `if` in the same block.
AstStatement level_branch(std::string_view id, int level, Statements then) {
  Statements body = narrowing_single(block_assignment("limit", narrowing_single(level_flag_check(id, level))));
  for (AstStatement& statement : then) body.push_back(std::move(statement));
  return block_assignment("else_if", std::move(body));
}

// Leaves the candidate flags alone and jumps to level 3, so the route lists whatever is left. The
// flag has to be set before the route call, which reads it.
AstStatement all_option(std::string_view id) {
  Statements body;
  body.push_back(identifier_assignment("name", picker_name(id, "all")));
  body.push_back(identifier_assignment("set_country_flag", picker_name(id, "level_3")));
  body.push_back(identifier_assignment(picker_name(id, "route"), "yes"));
  return block_assignment("option", std::move(body));
}

AstStatement narrowing_event(std::string_view id, std::string_view release, std::uint64_t number, std::string_view test,
                             std::span<const std::string> keys, std::uint64_t level) {
  Statements options;
  for (const std::string& key : keys) options.push_back(narrowing_option(id, test, key, level));
  // These two options carry no trigger, so the event still offers a choice when no geography
  // option passes its test.
  options.push_back(all_option(id));
  options.push_back(cancel_option(release));
  return picker_event(id, number, "narrow_desc", std::nullopt, std::move(options));
}

AstStatement narrow_definition(std::string_view id) {
  Statements limit;
  // Selects this player's candidates that fail the test, for example `region = x`, and takes their
  // flag away. Provinces that pass are not touched.
  limit.push_back(identifier_assignment("has_province_flag", picker_slot_flag(id, "cand")));
  limit.push_back(block_assignment("NOT", narrowing_single(identifier_assignment("$test$", "$name$"))));
  Statements every;
  every.push_back(block_assignment("limit", std::move(limit)));
  every.push_back(identifier_assignment("clr_province_flag", picker_slot_flag(id, "cand")));
  Statements body = narrowing_single(block_assignment("every_province", std::move(every)));
  // The level is set after the clearing and before the route call, because the route branches on
  // the level and then tests the remaining candidates.
  body.push_back(identifier_assignment("set_country_flag", picker_name(id, "level_$level$")));
  const TextPair slot[] = {{"slot", "$slot$"}};
  body.push_back(pairs_assignment(slot_call_key(id, "route"), slot));
  return block_assignment(slot_call_key(id, "narrow"), std::move(body));
}

// True when a single province is both a candidate of this slot and matches the test; both
// conditions stand in one any_province so that two different provinces cannot satisfy them.
AstStatement has_definition(std::string_view id) {
  Statements any;
  any.push_back(identifier_assignment("has_province_flag", picker_slot_flag(id, "cand")));
  any.push_back(identifier_assignment("$test$", "$name$"));
  return block_assignment(slot_call_key(id, "has"), narrowing_single(block_assignment("any_province", std::move(any))));
}

}  // namespace

std::uint64_t region_event_base(std::size_t superregions) {
  // Keeps the two number ranges apart. 190 superregions use events 10 to 199 and regions start at
  // 200; 191 superregions reach 200, so regions start at 201.
  return std::max<std::uint64_t>(kRegionEventBase, kSuperregionEventBase + superregions);
}

Statements narrowing_branches(std::string_view id, const Geography& geography) {
  Statements out;
  // The highest level is tested first because narrowing sets a new level flag without clearing the
  // lower one. After a region is chosen, level_1 and level_2 can both be set, and level 2 must
  // win.
  out.push_back(level_branch(id, 3, fill_and_list(id)));
  out.push_back(level_branch(id, 2, group_chain(id, "region", geography.regions, region_event_base(geography.superregions.size()))));
  out.push_back(level_branch(id, 1, group_chain(id, "superregion", geography.superregions, kSuperregionEventBase)));
  out.push_back(block_assignment("else", narrowing_single(country_event(picker_event_id(id, 3)))));
  return out;
}

Narrowing picker_narrowing(std::string_view id, std::string_view release, const Geography& geography) {
  Narrowing out;
  out.effects.push_back(narrow_definition(id));
  // These names must match the $test$, $name$ and $level$ placeholders in the per-slot definition.
  const std::string narrow_parameters[] = {"test", "name", "level"};
  out.effects.push_back(slot_dispatcher(id, "narrow", narrow_parameters, DispatcherForm::Effect));
  out.triggers.push_back(has_definition(id));
  const std::string has_parameters[] = {"test", "name"};
  out.triggers.push_back(slot_dispatcher(id, "has", has_parameters, DispatcherForm::Trigger));

  std::vector<std::string> superregion_keys;
  for (const GeographyGroup& group : geography.superregions) superregion_keys.push_back(group.key);
  // The entry event, fired when no level flag is set. Its options set level 1, at which the
  // routing looks for the chosen superregion's event.
  out.events.push_back(narrowing_event(id, release, 3, "superregion", superregion_keys, 1));
  // Superregion k must get the number group_chain fires for index k: the second one, k = 1, is
  // event 11. Its options are regions and set level 2.
  for (std::size_t k = 0; k < geography.superregions.size(); ++k)
    out.events.push_back(narrowing_event(id, release, kSuperregionEventBase + k, "region", geography.superregions[k].members, 2));
  // Uses the same base as the routing's level 2 chain; options here are areas and set level 3,
  // which ends the narrowing.
  const std::uint64_t region_base = region_event_base(geography.superregions.size());
  for (std::size_t k = 0; k < geography.regions.size(); ++k)
    out.events.push_back(narrowing_event(id, release, region_base + k, "area", geography.regions[k].members, 3));

  for (const auto* groups : {&geography.superregions, &geography.regions}) {
    for (const GeographyGroup& group : *groups) {
      // Groups and members are both collected without removing duplicates, so a region can appear
      // as a superregion's member and again as its own group.
      out.keys.push_back(group.key);
      out.keys.insert(out.keys.end(), group.members.begin(), group.members.end());
    }
  }
  return out;
}

}  // namespace kelm::game::eu4::gui::decision::picker
