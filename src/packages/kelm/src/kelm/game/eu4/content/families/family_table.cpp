/*
 * Turns a compile-time table of EU4 content locations into the descriptors that tell the program
 * how to recognise, scope and merge files of each family. A row holds plain data and a policy
 * group number; the builder copies the plain data into a descriptor, sets base capabilities, then
 * lets the group overwrite the merge settings that differ from the defaults. That order matters,
 * because the base capabilities replace a whole struct that the group step then edits. The
 * governments family also gets a load policy, and the finished list goes through one last call
 * over the whole table before it is returned. Nothing mutable is shared between calls, so a new
 * family needs just a row, the matching family count and, if its merge behaviour is new, another
 * group.
 */
#include "kelm/game/eu4/content/families/family_table.h"

#include <array>

#include "kelm/game/eu4/content/merged_definition_files.h"
#include "kelm/model/scope/base_scope.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::content::families {

namespace {

using M = ContentFamilyMatcher::Kind;
// Decides how module_name in a row is read: Static makes it the module's name outright, while Tail
// makes it the fallback handed to the tail rule.
enum class N { Static, Tail };
// Stands in for a real scope so that the rows can stay constexpr; build_eu4_table swaps the value
// for the country or province scope it obtains when it runs.
enum class Root { Unknown, Country, Province };

// Rows are filled by position, so field order is part of the table's format. Neighbouring fields
// of one type, such as the four strings or the two flags, can be swapped in a row without a
// compile error.
struct Row {
  // Chooses the factory for the descriptor: Prefix rows give a directory, Exact rows give one
  // complete file path.
  M matcher;
  // Not unique across rows. Both "common/defines" the directory and "common/defines.lua" the file
  // carry the id "common/defines", and three random name files share "map/random_names", so code
  // that looks up by id must expect several descriptors.
  std::string_view id;
  // Written with forward slashes and no trailing slash. Prefix rows may nest: a file below
  // "events/decisions" also lies below "events", and the table lists the narrower row first. For
  // Exact rows the extension belongs to the path, even where the id drops it.
  std::string_view path;
  // Coarser than the id: many rows share "other" and three share "ui", so this value alone does
  // not identify a family. For the "other" rows the module name is what still tells them apart.
  std::string_view file_kind;
  // Selects which of the two module name rules the builder stores, and with it the meaning of the
  // next field.
  N module_rule;
  std::string_view module_name;  // the static name, or the fallback of a tail rule
  // Unknown is a real answer, used where the row fixes no single starting scope. "events" is such
  // a row, while "decisions" starts from a country.
  Root root;
  // Independent of root: "common/religions" has an unknown root and still sets this flag. When
  // false, the descriptor's FROM alias is left at its default.
  bool from_country;
  // The rows that set this, such as "common/scripted_effects" and "common/on_actions", all have an
  // unknown root. The reverse does not hold: "events" has an unknown root and leaves this false.
  bool dynamic;
  // Index into the switch of apply_policy_group, valid from 1 to 24. Several rows may share a
  // group, so editing a group changes every family that names it; give a family its own number
  // when just that one should change.
  int group;
};

// clang-format off
constexpr Row kRows[] = {
    {M::Prefix, "events/common/new_diplomatic_actions", "events/common/new_diplomatic_actions", "new_diplomatic_actions", N::Tail, "new_diplomatic_actions", Root::Country, true, false, 1},  // 1
    {M::Prefix, "common/on_actions", "common/on_actions", "on_actions", N::Static, "on_actions", Root::Unknown, false, true, 1},  // 2
    {M::Prefix, "events/common/on_actions", "events/common/on_actions", "on_actions", N::Static, "on_actions", Root::Unknown, false, true, 1},  // 3
    {M::Prefix, "events/decisions", "events/decisions", "decisions", N::Static, "decisions", Root::Country, false, false, 2},  // 4
    {M::Prefix, "events", "events", "events", N::Static, "events", Root::Unknown, false, false, 3},  // 5
    {M::Prefix, "decisions", "decisions", "decisions", N::Static, "decisions", Root::Country, false, false, 2},  // 6
    {M::Prefix, "common/scripted_effects", "common/scripted_effects", "scripted_effects", N::Tail, "scripted_effects", Root::Unknown, false, true, 4},  // 7
    {M::Prefix, "common/scripted_triggers", "common/scripted_triggers", "scripted_triggers", N::Tail, "scripted_triggers", Root::Unknown, false, true, 5},  // 8
    {M::Prefix, "common/triggered_modifiers", "common/triggered_modifiers", "triggered_modifiers", N::Tail, "triggered_modifiers", Root::Country, false, false, 1},  // 9
    {M::Prefix, "common/defines", "common/defines", "defines", N::Tail, "defines", Root::Unknown, false, false, 6},  // 10
    {M::Exact, "common/defines", "common/defines.lua", "defines", N::Static, "defines", Root::Unknown, false, false, 6},  // 11
    {M::Prefix, "common/diplomatic_actions", "common/diplomatic_actions", "diplomatic_actions", N::Tail, "diplomatic_actions", Root::Country, true, false, 7},  // 12
    {M::Prefix, "common/new_diplomatic_actions", "common/new_diplomatic_actions", "new_diplomatic_actions", N::Tail, "new_diplomatic_actions", Root::Country, true, false, 1},  // 13
    {M::Prefix, "common/country_tags", "common/country_tags", "country_tags", N::Static, "country_tags", Root::Country, false, false, 1},  // 14
    {M::Prefix, "common/countries", "common/countries", "countries", N::Static, "countries", Root::Country, false, false, 1},  // 15
    {M::Prefix, "history/countries", "history/countries", "country_history", N::Static, "country_history", Root::Country, false, false, 8},  // 16
    {M::Prefix, "history/provinces", "history/provinces", "province_history", N::Static, "province_history", Root::Province, false, false, 1},  // 17
    {M::Prefix, "history/diplomacy", "history/diplomacy", "diplomacy_history", N::Static, "diplomacy_history", Root::Unknown, false, false, 1},  // 18
    {M::Prefix, "history/advisors", "history/advisors", "advisor_history", N::Static, "advisor_history", Root::Unknown, false, false, 1},  // 19
    {M::Prefix, "history/wars", "history/wars", "wars", N::Static, "wars", Root::Unknown, false, false, 1},  // 20
    {M::Prefix, "common/units", "common/units", "units", N::Static, "units", Root::Unknown, false, false, 1},  // 21
    {M::Prefix, "common/religions", "common/religions", "religions", N::Static, "religions", Root::Unknown, true, false, 9},  // 22
    {M::Prefix, "common/subject_types", "common/subject_types", "subject_types", N::Static, "subject_types", Root::Country, true, false, 10},  // 23
    {M::Prefix, "common/rebel_types", "common/rebel_types", "rebel_types", N::Static, "rebel_types", Root::Country, true, false, 1},  // 24
    {M::Prefix, "common/disasters", "common/disasters", "disasters", N::Static, "disasters", Root::Country, true, false, 11},  // 25
    {M::Prefix, "common/government_mechanics", "common/government_mechanics", "government_mechanics", N::Static, "government_mechanics", Root::Country, true, false, 1},  // 26
    {M::Prefix, "common/church_aspects", "common/church_aspects", "church_aspects", N::Static, "church_aspects", Root::Country, true, false, 1},  // 27
    {M::Prefix, "common/factions", "common/factions", "factions", N::Static, "factions", Root::Country, true, false, 1},  // 28
    {M::Prefix, "common/hegemons", "common/hegemons", "hegemons", N::Static, "hegemons", Root::Country, true, false, 1},  // 29
    {M::Prefix, "common/personal_deities", "common/personal_deities", "personal_deities", N::Static, "personal_deities", Root::Country, true, false, 1},  // 30
    {M::Prefix, "common/fetishist_cults", "common/fetishist_cults", "fetishist_cults", N::Static, "fetishist_cults", Root::Country, true, false, 1},  // 31
    {M::Prefix, "common/peace_treaties", "common/peace_treaties", "peace_treaties", N::Static, "peace_treaties", Root::Country, true, false, 1},  // 32
    {M::Prefix, "common/bookmarks", "common/bookmarks", "bookmarks", N::Static, "bookmarks", Root::Unknown, false, false, 13},  // 33
    {M::Prefix, "common/policies", "common/policies", "policies", N::Static, "policies", Root::Country, false, false, 11},  // 34
    {M::Prefix, "common/mercenary_companies", "common/mercenary_companies", "mercenary_companies", N::Static, "mercenary_companies", Root::Country, false, false, 11},  // 35
    {M::Prefix, "common/fervor", "common/fervor", "fervor", N::Static, "fervor", Root::Country, true, false, 1},  // 36
    {M::Prefix, "common/decrees", "common/decrees", "decrees", N::Static, "decrees", Root::Country, false, false, 1},  // 37
    {M::Prefix, "common/federation_advancements", "common/federation_advancements", "federation_advancements", N::Static, "federation_advancements", Root::Country, false, false, 1},  // 38
    {M::Prefix, "common/golden_bulls", "common/golden_bulls", "golden_bulls", N::Static, "golden_bulls", Root::Country, false, false, 1},  // 39
    {M::Prefix, "common/flagship_modifications", "common/flagship_modifications", "flagship_modifications", N::Static, "flagship_modifications", Root::Country, false, false, 1},  // 40
    {M::Prefix, "common/holy_orders", "common/holy_orders", "holy_orders", N::Static, "holy_orders", Root::Country, false, false, 11},  // 41
    {M::Prefix, "common/naval_doctrines", "common/naval_doctrines", "naval_doctrines", N::Static, "naval_doctrines", Root::Country, false, false, 1},  // 42
    {M::Prefix, "common/defender_of_faith", "common/defender_of_faith", "defender_of_faith", N::Static, "defender_of_faith", Root::Country, false, false, 1},  // 43
    {M::Prefix, "common/isolationism", "common/isolationism", "isolationism", N::Static, "isolationism", Root::Country, false, false, 1},  // 44
    {M::Prefix, "common/professionalism", "common/professionalism", "professionalism", N::Static, "professionalism", Root::Country, false, false, 1},  // 45
    {M::Prefix, "common/powerprojection", "common/powerprojection", "powerprojection", N::Static, "powerprojection", Root::Country, false, false, 1},  // 46
    {M::Prefix, "common/subject_type_upgrades", "common/subject_type_upgrades", "subject_type_upgrades", N::Static, "subject_type_upgrades", Root::Country, true, false, 1},  // 47
    {M::Prefix, "common/government_ranks", "common/government_ranks", "government_ranks", N::Static, "government_ranks", Root::Country, false, false, 1},  // 48
    {M::Prefix, "common/province_names", "common/province_names", "province_names", N::Static, "province_names", Root::Unknown, false, false, 1},  // 49
    {M::Prefix, "map/random/tiles", "map/random/tiles", "random_map_tiles", N::Static, "random_map_tiles", Root::Unknown, false, false, 1},  // 50
    {M::Exact, "map/random_names", "map/random/RandomLandNames.txt", "random_map_names", N::Static, "random_map_names", Root::Unknown, false, false, 1},  // 51
    {M::Exact, "map/random_names", "map/random/RandomSeaNames.txt", "random_map_names", N::Static, "random_map_names", Root::Unknown, false, false, 1},  // 52
    {M::Exact, "map/random_names", "map/random/RandomLakeNames.txt", "random_map_names", N::Static, "random_map_names", Root::Unknown, false, false, 1},  // 53
    {M::Exact, "map/random/scenarios", "map/random/RNWScenarios.txt", "random_map_scenarios", N::Static, "random_map_scenarios", Root::Unknown, false, false, 1},  // 54
    {M::Prefix, "common/technologies", "common/technologies", "technologies", N::Static, "technologies", Root::Country, false, false, 1},  // 55
    {M::Exact, "common/technology", "common/technology.txt", "technology_groups", N::Static, "technology_groups", Root::Country, false, false, 1},  // 56
    {M::Prefix, "common/estate_agendas", "common/estate_agendas", "estate_agendas", N::Static, "estate_agendas", Root::Country, true, false, 1},  // 57
    {M::Prefix, "common/estate_privileges", "common/estate_privileges", "estate_privileges", N::Static, "estate_privileges", Root::Country, true, false, 11},  // 58
    {M::Prefix, "common/estate_action", "common/estate_action", "other", N::Static, "estate_action", Root::Country, true, false, 1},  // 59
    {M::Prefix, "common/native_advancement", "common/native_advancement", "other", N::Static, "native_advancement", Root::Country, false, false, 1},  // 60
    {M::Prefix, "common/estates", "common/estates", "estates", N::Static, "estates", Root::Country, false, false, 1},  // 61
    {M::Prefix, "common/parliament_bribes", "common/parliament_bribes", "parliament_bribes", N::Static, "parliament_bribes", Root::Country, true, false, 1},  // 62
    {M::Prefix, "common/parliament_issues", "common/parliament_issues", "parliament_issues", N::Static, "parliament_issues", Root::Country, true, false, 1},  // 63
    {M::Prefix, "common/state_edicts", "common/state_edicts", "state_edicts", N::Static, "state_edicts", Root::Country, true, false, 1},  // 64
    {M::Exact, "common/achievements", "common/achievements.txt", "achievements", N::Static, "achievements", Root::Country, false, false, 1},  // 65
    {M::Prefix, "common/ages", "common/ages", "ages", N::Static, "ages", Root::Country, false, false, 15},  // 66
    {M::Prefix, "common/buildings", "common/buildings", "buildings", N::Static, "buildings", Root::Province, true, false, 16},  // 67
    {M::Prefix, "common/institutions", "common/institutions", "institutions", N::Static, "institutions", Root::Province, false, false, 17},  // 68
    {M::Prefix, "common/province_triggered_modifiers", "common/province_triggered_modifiers", "province_triggered_modifiers", N::Static, "province_triggered_modifiers", Root::Province, false, false, 1},  // 69
    {M::Prefix, "common/ideas", "common/ideas", "ideas", N::Static, "ideas", Root::Country, false, false, 12},  // 70
    {M::Prefix, "common/great_projects", "common/great_projects", "great_projects", N::Static, "great_projects", Root::Province, true, false, 1},  // 71
    {M::Prefix, "common/government_reforms", "common/government_reforms", "government_reforms", N::Static, "government_reforms", Root::Country, false, false, 18},  // 72
    {M::Prefix, "common/cultures", "common/cultures", "cultures", N::Static, "cultures", Root::Unknown, false, false, 1},  // 73
    {M::Prefix, "common/custom_gui", "common/custom_gui", "custom_gui", N::Static, "custom_gui", Root::Unknown, false, true, 13},  // 74
    {M::Prefix, "common/advisortypes", "common/advisortypes", "advisortypes", N::Static, "advisortypes", Root::Country, false, false, 1},  // 75
    {M::Prefix, "common/event_modifiers", "common/event_modifiers", "event_modifiers", N::Static, "event_modifiers", Root::Country, false, false, 1},  // 76
    {M::Prefix, "common/cb_types", "common/cb_types", "cb_types", N::Static, "cb_types", Root::Country, true, false, 18},  // 77
    {M::Prefix, "common/government_names", "common/government_names", "government_names", N::Static, "government_names", Root::Country, false, false, 1},  // 78
    {M::Prefix, "customizable_localization", "customizable_localization", "customizable_localization", N::Static, "customizable_localization", Root::Unknown, false, true, 13},  // 79
    {M::Prefix, "missions", "missions", "missions", N::Static, "missions", Root::Country, true, false, 19},  // 80
    {M::Prefix, "interface", "interface", "ui", N::Static, "ui", Root::Unknown, false, true, 20},  // 81
    {M::Prefix, "common/interface", "common/interface", "ui", N::Static, "ui", Root::Unknown, false, true, 20},  // 82
    {M::Prefix, "gfx", "gfx", "ui", N::Static, "ui", Root::Unknown, false, true, 20},  // 83
    {M::Prefix, "common/ai_army", "common/ai_army", "other", N::Static, "ai_army", Root::Unknown, false, false, 1},  // 84
    {M::Prefix, "common/ai_attitudes", "common/ai_attitudes", "other", N::Static, "ai_attitudes", Root::Unknown, false, false, 1},  // 85
    {M::Prefix, "common/ai_personalities", "common/ai_personalities", "other", N::Static, "ai_personalities", Root::Unknown, false, false, 1},  // 86
    {M::Prefix, "common/alerts", "common/alerts", "other", N::Static, "alerts", Root::Unknown, false, false, 1},  // 87
    {M::Prefix, "common/ancestor_personalities", "common/ancestor_personalities", "other", N::Static, "ancestor_personalities", Root::Unknown, false, false, 1},  // 88
    {M::Prefix, "common/centers_of_trade", "common/centers_of_trade", "other", N::Static, "centers_of_trade", Root::Province, false, false, 1},  // 89
    {M::Prefix, "common/client_states", "common/client_states", "other", N::Static, "client_states", Root::Unknown, false, false, 1},  // 90
    {M::Prefix, "common/colonial_regions", "common/colonial_regions", "other", N::Static, "colonial_regions", Root::Unknown, false, false, 1},  // 91
    {M::Prefix, "common/country_colors", "common/country_colors", "other", N::Static, "country_colors", Root::Unknown, false, false, 1},  // 92
    {M::Prefix, "common/custom_country_colors", "common/custom_country_colors", "other", N::Static, "custom_country_colors", Root::Unknown, false, false, 1},  // 93
    {M::Prefix, "common/custom_ideas", "common/custom_ideas", "other", N::Static, "custom_ideas", Root::Country, true, false, 1},  // 94
    {M::Prefix, "common/dynasty_colors", "common/dynasty_colors", "other", N::Static, "dynasty_colors", Root::Unknown, false, false, 1},  // 95
    {M::Prefix, "common/estate_crown_land", "common/estate_crown_land", "other", N::Static, "estate_crown_land", Root::Country, true, false, 1},  // 96
    {M::Prefix, "common/estates_preload", "common/estates_preload", "other", N::Static, "estates_preload", Root::Unknown, false, false, 21},  // 97
    {M::Prefix, "common/governments", "common/governments", "other", N::Static, "governments", Root::Unknown, false, false, 22},  // 98
    {M::Exact, "common/graphicalculturetype", "common/graphicalculturetype.txt", "other", N::Static, "graphicalculturetype", Root::Unknown, false, false, 1},  // 99
    {M::Exact, "common/historial_lucky", "common/historial_lucky.txt", "other", N::Static, "historial_lucky", Root::Unknown, false, false, 1},  // 100
    {M::Prefix, "common/imperial_incidents", "common/imperial_incidents", "other", N::Static, "imperial_incidents", Root::Country, true, false, 1},  // 101
    {M::Prefix, "common/imperial_reforms", "common/imperial_reforms", "other", N::Static, "imperial_reforms", Root::Country, true, false, 1},  // 102
    {M::Prefix, "common/incidents", "common/incidents", "other", N::Static, "incidents", Root::Country, true, false, 1},  // 103
    {M::Prefix, "common/insults", "common/insults", "other", N::Static, "insults", Root::Country, true, false, 1},  // 104
    {M::Prefix, "common/leader_personalities", "common/leader_personalities", "other", N::Static, "leader_personalities", Root::Unknown, false, false, 1},  // 105
    {M::Prefix, "common/natives", "common/natives", "other", N::Static, "natives", Root::Unknown, false, false, 1},  // 106
    {M::Prefix, "common/opinion_modifiers", "common/opinion_modifiers", "other", N::Static, "opinion_modifiers", Root::Unknown, false, false, 1},  // 107
    {M::Prefix, "common/prices", "common/prices", "other", N::Static, "prices", Root::Unknown, false, false, 1},  // 108
    {M::Prefix, "common/region_colors", "common/region_colors", "other", N::Static, "region_colors", Root::Unknown, false, false, 1},  // 109
    {M::Prefix, "common/religious_conversions", "common/religious_conversions", "other", N::Static, "religious_conversions", Root::Province, true, false, 1},  // 110
    {M::Prefix, "common/religious_reforms", "common/religious_reforms", "other", N::Static, "religious_reforms", Root::Country, true, false, 1},  // 111
    {M::Prefix, "common/revolt_triggers", "common/revolt_triggers", "other", N::Static, "revolt_triggers", Root::Country, true, false, 1},  // 112
    {M::Prefix, "common/revolution", "common/revolution", "other", N::Static, "revolution", Root::Country, true, false, 1},  // 113
    {M::Prefix, "common/ruler_personalities", "common/ruler_personalities", "other", N::Static, "ruler_personalities", Root::Unknown, false, false, 1},  // 114
    {M::Prefix, "common/scripted_functions", "common/scripted_functions", "other", N::Static, "scripted_functions", Root::Unknown, false, true, 1},  // 115
    {M::Prefix, "common/static_modifiers", "common/static_modifiers", "other", N::Static, "static_modifiers", Root::Unknown, false, false, 1},  // 116
    {M::Prefix, "common/timed_modifiers", "common/timed_modifiers", "other", N::Static, "timed_modifiers", Root::Unknown, false, false, 1},  // 117
    {M::Prefix, "common/trade_companies", "common/trade_companies", "other", N::Static, "trade_companies", Root::Unknown, false, false, 1},  // 118
    {M::Prefix, "common/tradecompany_investments", "common/tradecompany_investments", "other", N::Static, "tradecompany_investments", Root::Province, true, false, 1},  // 119
    {M::Prefix, "common/tradegoods", "common/tradegoods", "other", N::Static, "tradegoods", Root::Province, true, false, 23},  // 120
    {M::Prefix, "common/tradenodes", "common/tradenodes", "other", N::Static, "tradenodes", Root::Unknown, false, false, 24},  // 121
    {M::Prefix, "common/trading_policies", "common/trading_policies", "other", N::Static, "trading_policies", Root::Country, true, false, 1},  // 122
    {M::Prefix, "common/units_display", "common/units_display", "other", N::Static, "units_display", Root::Unknown, false, false, 1},  // 123
    {M::Prefix, "common/wargoal_types", "common/wargoal_types", "other", N::Static, "wargoal_types", Root::Country, true, false, 1},  // 124
    {M::Exact, "map/ambient_object", "map/ambient_object.txt", "other", N::Static, "ambient_object", Root::Unknown, false, false, 1},  // 125
    {M::Exact, "map/area", "map/area.txt", "other", N::Static, "area", Root::Unknown, false, false, 1},  // 126
    {M::Exact, "map/climate", "map/climate.txt", "other", N::Static, "climate", Root::Unknown, false, false, 1},  // 127
    {M::Exact, "map/continent", "map/continent.txt", "other", N::Static, "continent", Root::Unknown, false, false, 1},  // 128
    {M::Exact, "map/lakes", "map/lakes.txt", "other", N::Static, "lakes", Root::Unknown, false, false, 1},  // 129
    {M::Exact, "map/positions", "map/positions.txt", "other", N::Static, "positions", Root::Unknown, false, false, 24},  // 130
    {M::Exact, "map/provincegroup", "map/provincegroup.txt", "other", N::Static, "provincegroup", Root::Unknown, false, false, 1},  // 131
    {M::Exact, "map/region", "map/region.txt", "other", N::Static, "region", Root::Unknown, false, false, 1},  // 132
    {M::Exact, "map/seasons", "map/seasons.txt", "other", N::Static, "seasons", Root::Unknown, false, false, 1},  // 133
    {M::Exact, "map/superregion", "map/superregion.txt", "other", N::Static, "superregion", Root::Unknown, false, false, 1},  // 134
    {M::Exact, "map/terrain", "map/terrain.txt", "other", N::Static, "terrain", Root::Unknown, false, false, 1},  // 135
    {M::Exact, "map/trade_winds", "map/trade_winds.txt", "other", N::Static, "trade_winds", Root::Unknown, false, false, 24},  // 136
    {M::Prefix, "music", "music", "other", N::Static, "music", Root::Unknown, false, false, 13},  // 137
    {M::Prefix, "sound", "sound", "other", N::Static, "sound", Root::Unknown, false, false, 13},  // 138
    {M::Exact, "trigger_profile.txt", "trigger_profile.txt", "other", N::Static, "trigger_profile", Root::Unknown, false, false, 1},  // 139
    {M::Prefix, "tutorial", "tutorial", "other", N::Static, "tutorial", Root::Unknown, false, false, 14},  // 140
    {M::Prefix, "tweakergui_assets", "tweakergui_assets", "other", N::Static, "tweakergui_assets", Root::Unknown, false, false, 1},  // 141
    {M::Exact, "userdir.txt", "userdir.txt", "other", N::Static, "userdir", Root::Unknown, false, false, 1},  // 142
};
// clang-format on
static_assert(std::size(kRows) == kEu4FamilyCount);

// Names that differ only in letter case, such as "windowType" and "WindowType", are distinct
// string values, so each spelling needs its own entry. The size is written out: one name too many
// fails to compile, but a count larger than the list would leave empty names at the end, so change
// both together.
constexpr std::array<std::string_view, 38> kGuiElementTypes = {
    "windowType", "WindowType", "containerWindowType", "instantTextBoxType", "instantTextboxType", "iconType",
    "spriteType", "textSpriteType", "corneredTileSpriteType", "progressbartype", "frameAnimatedSpriteType",
    "maskedShieldType", "OverlappingElementsBoxType", "overlappingElementsBoxType", "lineChartType",
    "LineChartType", "PieChartType", "arrowType", "guiButtonType", "buttonType", "ButtonType", "editBoxType",
    "textBoxType", "scrollbarType", "extendedScrollbarType", "barType", "tabType", "positionType",
    "checkboxType", "listBoxType", "listboxType", "smoothListBoxType", "smoothListboxType", "gridBoxType",
    "eu3dialogtype", "bitmapfont", "objectType", "cursorType"};

// The outer blocks that hold GUI elements. Group 20 pairs them with the element types above, so a
// top-level key belongs to an element inside one of these containers and not to the container
// itself.
constexpr std::array<std::string_view, 4> kGuiContainers = {"guiTypes", "spriteTypes", "bitmapfonts", "objectTypes"};
// One-name lists like this exist because the child key sources take a list of child block names.
// Being at namespace scope, the arrays live for the whole run, so a view of them kept in a
// descriptor stays valid.
constexpr std::array<std::string_view, 1> kOption = {"option"};
constexpr std::array<std::string_view, 1> kCondition = {"condition"};
// Both blocks can appear more than once in a subject type, which is why group 10 needs a field
// inside them to tell repeats apart.
constexpr std::array<std::string_view, 2> kSubjectModifiers = {"modifier_subject", "modifier_overlord"};
// Shared by groups 17 and 21, which read different fields from the block ("tooltip" and "key").
// Adding a name here affects both institutions and the estates preload family.
constexpr std::array<std::string_view, 1> kModifier = {"modifier"};

// Sets the merge keys (top level and nested), conflict policy, dedup policy and merge policies
// of a policy group. Group 1 is the standard: every value at its default.
void apply_policy_group(ContentFamilyDescriptor& d, int group) {
  // A reference into the descriptor, so the cases below edit it in place. A case assigns just what
  // differs from the defaults; a field it leaves out keeps the value the descriptor was created
  // with.
  MergePolicies& p = d.merge_policies;
  // Also a reference, this time into the capabilities. The caller must have assigned those
  // beforehand, since a later whole-struct assignment would put the policy back to None.
  DedupPolicy& dedup = d.capabilities.dedup_policy;
  switch (group) {
    case 1:
      break;
    case 2:  // decisions
      // Decision files wrap their entries in a container block, so keying by the top-level name
      // would treat whole containers as single entries. The key therefore comes from the
      // container's child, one per decision.
      p.merge_key_source = key_source::ContainerChildKey{};
      p.scalar = ScalarMergePolicy::LastWriter;
      dedup = DedupPolicy::CrossFileOnly;
      break;
    case 3:  // events
      // Event blocks repeat the same keyword, for example country_event, so the keyword cannot
      // serve as a key. Two blocks with id = my_events.1 in different files get the same key, and
      // one with id = my_events.2 gets another.
      p.merge_key_source = key_source::FieldValue{"id"};
      // Options have the same problem one level down: an event usually holds several blocks called
      // option, and their name field separates them.
      p.nested_merge_key_source = key_source::ChildFieldValue{"name", kOption};
      p.scalar = ScalarMergePolicy::LastWriter;
      // The rename variant of union is chosen for this group alone; the other groups that set a
      // list policy use Replace or OrderedUnion.
      p.list = ListMergePolicy::UnionWithRename;
      p.one_sided_removal = OneSidedRemovalPolicy::PreserveAdditiveStructure;
      // Settles the case where one side edits an entry and the other removes it: the edit is kept.
      // Group 20 makes the same choice for interface files.
      p.edit_wins_over_remove = true;
      dedup = DedupPolicy::CrossFileOnly;
      break;
    case 4:  // scripted effects
      // Effects and triggers need different policies when both sides change one body. Effects are
      // statements to carry out, so their contents can be united; triggers are conditions, and
      // group 5 joins the alternatives with a boolean OR instead.
      p.divergent_block = DivergentBlockPolicy::Union;
      dedup = DedupPolicy::CrossFileAndPerEntry;
      break;
    case 5:  // scripted triggers
      p.divergent_block = DivergentBlockPolicy::BooleanOr;
      // The OR choice is stored twice, once in the merge policies and once on the descriptor
      // itself. Keep the two in step when changing how triggers combine.
      d.conflict_policy = ConflictPolicy::BooleanOr;
      dedup = DedupPolicy::CrossFileAndPerEntry;
      break;
    case 6:  // defines
      // Defines are nested tables whose single values matter, so entries are keyed by the path
      // down to the leaf. Changes to two different values in one table then have different keys
      // and need not collide.
      p.merge_key_source = key_source::LeafPath{};
      p.scalar = ScalarMergePolicy::LastWriter;
      // Goes with the leaf key above: conflicts are also handled leaf by leaf. Groups 5 and 6 are
      // the two that replace the descriptor's default conflict policy.
      d.conflict_policy = ConflictPolicy::MergeLeaf;
      break;
    case 7:  // diplomatic actions
      // Condition blocks repeat within a diplomatic action, so the tooltip inside identifies them.
      // This applies to "common/diplomatic_actions"; the two new_diplomatic_actions rows use group
      // 1 and do not get it.
      p.nested_merge_key_source = key_source::ChildFieldValue{"tooltip", kCondition};
      // Set by no other group: it governs where nested additions from different sources are
      // placed, not how matching ones are combined.
      p.nested_insertion = NestedInsertionPolicy::SourceIsolatedAppend;
      break;
    case 8:  // country history
      // These overrides go by block name and cover the four name lists. divergent_block itself is
      // not touched, so any other block in a country history file keeps the default treatment.
      p.divergent_block_rules = {{"monarch_names", DivergentBlockPolicy::Union},
                                 {"leader_names", DivergentBlockPolicy::Union},
                                 {"ship_names", DivergentBlockPolicy::Union},
                                 {"army_names", DivergentBlockPolicy::Union}};
      break;
    case 9:  // religions
      // Group 16 starts from these same two settings and adds a removal policy, so compare both
      // before changing how last-writer families behave.
      p.scalar = ScalarMergePolicy::LastWriter;
      p.list = ListMergePolicy::Replace;
      break;
    case 10:  // subject types
      // The field and the block list do different jobs: modifier_subject and modifier_overlord say
      // which children are keyed this way, and the value of their modifier field supplies the key.
      p.nested_merge_key_source = key_source::ChildFieldValue{"modifier", kSubjectModifiers};
      break;
    case 11:
      // Used by five families: disasters, policies, mercenary companies, holy orders and estate
      // privileges. The merge key stays at the default here; only the scalar policy changes.
      p.scalar = ScalarMergePolicy::Sum;
      break;
    case 12:  // ideas
      p.scalar = ScalarMergePolicy::Sum;
      // The scalar policy matches group 11, and this line is the reason ideas have a group of
      // their own. Duplicates are looked for per entry and not across files, unlike in groups 2 to
      // 5.
      dedup = DedupPolicy::PerEntryOnly;
      break;
    case 13:
      // For families whose entries repeat a keyword and carry their identity in a name field.
      // Bookmarks, custom GUI, customizable localization, music and sound use it, and an entry's
      // nested blocks keep the default key.
      p.merge_key_source = key_source::FieldValue{"name"};
      break;
    case 14:  // tutorial
      // Same form as group 13 but with another field, because tutorial entries are keyed by index
      // and not by name.
      p.merge_key_source = key_source::FieldValue{"index"};
      break;
    case 15:  // ages
      // An exception for one scalar: global_colonial_growth gets Max, while other scalars in the
      // family follow p.scalar, which this group leaves at the default.
      p.scalar_reducer_rules = {ScalarReducerRule{{"global_colonial_growth"}, ScalarMergePolicy::Max}};
      p.list = ListMergePolicy::OrderedUnion;
      break;
    case 16:  // buildings
      p.scalar = ScalarMergePolicy::LastWriter;
      p.list = ListMergePolicy::Replace;
      // Lists are replaced as a whole here, so what happens to something removed on one side is
      // stated separately and made to depend on whether its parent survives.
      p.one_sided_removal = OneSidedRemovalPolicy::PreserveIfParentSurvives;
      break;
    case 17:  // institutions
      // Unlike group 21, only the nested key is set. Institutions themselves keep the default
      // top-level key, and their repeated modifier blocks are told apart by tooltip.
      p.nested_merge_key_source = key_source::ChildFieldValue{"tooltip", kModifier};
      p.scalar = ScalarMergePolicy::Sum;
      // Keeps one-sided removals from dropping an alternative in a boolean condition, which would
      // change when the condition holds.
      p.one_sided_removal = OneSidedRemovalPolicy::PreserveBooleanAlternatives;
      break;
    case 18:
      // Shared by government reforms and casus belli types. Unlike groups 9 and 16, it leaves the
      // scalar policy at its default.
      p.list = ListMergePolicy::Replace;
      break;
    case 19:  // missions
      p.scalar = ScalarMergePolicy::LastWriter;
      break;
    case 20:  // interface files
      // Needs three parts because the element sits inside a container and its keyword is not
      // unique: the allowed containers, the identifying field, and the element types that count.
      // In guiTypes = { windowType = { name = "my_window" } } the key is taken from "my_window".
      p.merge_key_source = key_source::ContainerChildFieldValue{kGuiContainers, "name", kGuiElementTypes};
      // Elements nest inside other elements, so the same field and type list serve below the top
      // level. There is no container list here because the parent is itself an element.
      p.nested_merge_key_source = key_source::ChildFieldValue{"name", kGuiElementTypes};
      p.scalar = ScalarMergePolicy::GuiWidget;
      p.edit_wins_over_remove = true;
      break;
    case 21:  // estates preload
      // Both levels use the same source, so modifier blocks are identified by their key field
      // wherever they stand. Changing one line without the other would key the outer and inner
      // blocks differently.
      p.merge_key_source = key_source::ChildFieldValue{"key", kModifier};
      p.nested_merge_key_source = key_source::ChildFieldValue{"key", kModifier};
      break;
    case 22:  // governments
      // Reached by the "common/governments" row alone, which also receives a load policy in
      // build_eu4_table. The two belong to one family and should be read together.
      p.list = ListMergePolicy::OrderedUnion;
      break;
    case 23:  // trade goods
      // Two named scalars get their own reducers, Max and Avg. Otherwise this group matches group
      // 16, except that it does not make the last writer win for the remaining scalars.
      p.scalar_reducer_rules = {ScalarReducerRule{{"global_colonial_growth"}, ScalarMergePolicy::Max},
                                ScalarReducerRule{{"province_trade_power_modifier"}, ScalarMergePolicy::Avg}};
      p.list = ListMergePolicy::Replace;
      p.one_sided_removal = OneSidedRemovalPolicy::PreserveIfParentSurvives;
      break;
    case 24:
      // Trade nodes, map positions and trade winds take blocks whole. This is the one group that
      // changes the block policy, so the entries of two versions of a block are not mixed.
      p.block = BlockMergePolicy::Replace;
      break;
    default:
      // Reached when a row carries a number without a case, for example 0 or 25. It makes a
      // mistyped group fail loudly instead of passing as the standard policy.
      KELM_ASSERT(false, "every row of the family table names a known policy group");
  }
  // The top-level key is held both in the merge policies and on the descriptor. Copying it after
  // the switch covers every group, including group 1, where the default is copied; a case that set
  // just the descriptor's copy would be overwritten here.
  d.merge_key_source = p.merge_key_source;
}

}  // namespace

// Returns a view of the list that group 20 also uses, so callers and the interface merge keys
// cannot drift apart. Nothing is copied, and the view stays valid for the whole run.
std::span<const std::string_view> gui_element_types() { return kGuiElementTypes; }

// Builds a new table on each call and appends descriptors in row order. For example, the
// defines.lua row becomes an exact descriptor with id "common/defines", path "common/defines.lua",
// a static module name and an unknown root, and group 6 then gives it leaf keys.
std::vector<ContentFamilyDescriptor> build_eu4_table() {
  // Fetched once, before the loop, so all rows refer to the same country and province scopes.
  const model::scope::BaseScopes scopes = model::scope::base_scopes();
  std::vector<ContentFamilyDescriptor> table;
  // The row count is checked against this constant at compile time, so appending the rows never
  // has to reallocate.
  table.reserve(kEu4FamilyCount);
  for (const Row& row : kRows) {
    // Anything other than Prefix takes the exact branch, so a further matcher kind used in a row
    // would need its own case here.
    ContentFamilyDescriptor d = row.matcher == M::Prefix ? ContentFamilyDescriptor::prefix(row.id, row.path)
                                                         : ContentFamilyDescriptor::exact(row.id, row.path);
    d.script_file_kind = ScriptFileKind(row.file_kind);
    if (row.module_rule == N::Static) {
      d.module_name_rule = module_name::Static{row.module_name};
    } else {
      d.module_name_rule = module_name::Tail{row.module_name};
    }
    // There is no default branch, so a new Root value must be added here too; otherwise its rows
    // would keep the descriptor's initial root scope without any error.
    switch (row.root) {
      case Root::Unknown: d.scope_policy.root_scope = RootScope::unknown(); break;
      case Root::Country: d.scope_policy.root_scope = RootScope::known(scopes.country); break;
      case Root::Province: d.scope_policy.root_scope = RootScope::known(scopes.province); break;
    }
    if (row.from_country) d.scope_policy.from_alias = scopes.country;
    d.scope_policy.dynamic_scope = row.dynamic;
    // Replaces the whole struct, so it has to come before the policy group is applied. None is the
    // starting point for deduplication, and groups 2 to 5 and 12 raise it.
    d.capabilities = ContentFamilyCapabilities{
        .semantic_complete = true, .graph_ready = false, .merge_ready = true, .dedup_policy = DedupPolicy::None};
    apply_policy_group(d, row.group);
    // Compares the full path, so similar directories such as "common/government_names" and
    // "common/government_reforms" are not caught. Renaming the path in the table without changing
    // this text would silently drop the load policy.
    if (row.path == "common/governments") {
      // The parts depend on each other. Files are ordered by ascending path and a later definition
      // wins, so the output name starts with "zzz_" to sort after names such as
      // "00_governments.txt". The output also lies inside the namespace prefix that
      // ReplaceNamespace covers, so the two paths must move together.
      d.load_policy = DefinitionModulePolicy{
          .definition_key = DefinitionKey::AssignmentKey,
          .file_order = FileOrder::NormalizedPathAscending,
          .duplicate_definitions = DuplicateDefinitionsPolicy::LaterDefinitionWins,
          .output_path = static_game_path("common/governments/zzz_kelm_governments.txt").as_str(),
          .namespace_prefix = static_game_path("common/governments").as_str(),
          .output_mode = DefinitionOutputMode::ReplaceNamespace,
          .policy_version = 1,
      };
    }
    // Gives the descriptor's contents to the table; d must not be read after this point in the
    // loop body.
    table.push_back(std::move(d));
  }
  // Runs after the loop so that it sees the complete table, with the governments load policy
  // already in place. Calling it earlier would work on a partial list.
  merged_definition_file_names(table);
  // A non-binding request to give back spare capacity; it changes no element.
  table.shrink_to_fit();
  return table;
}

}  // namespace kelm::game::eu4::content::families
