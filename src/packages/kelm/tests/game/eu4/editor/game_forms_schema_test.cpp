// Forms the game accepts that the public rule set does not state, against the rule pack built
// into the program: each is accepted, and the nearby form the game does not accept is still
// reported under the same code.

#include "kelm/game/eu4/editor/schema/editor_schema.h"
#include "kelm/game/eu4/editor/schema/workspace_index.h"
#include "editor_schema_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::game::eu4::editor::schema {
namespace {

using game::schema::testing::game_path;

// The map's lists, as the workspace reads them from the game.
TypeInstanceIndex map_lists(const EditorSchema& schema) {
  // The three texts refer to each other: province 112 is listed in the positions, belongs to the
  // area, and the area belongs to the region. The cases below use exactly these three names as
  // scopes. Static storage keeps the texts alive for the whole process, so they outlast the
  // returned index.
  static const std::string positions = "112 = {\n\tposition = { 1.0 2.0 }\n}\n";
  static const std::string areas = "east_adriatic_coast_area = {\n\t112\n}\n";
  static const std::string regions = "italy_region = {\n\tareas = {\n\t\teast_adriatic_coast_area\n\t}\n}\n";
  const std::vector<WorkspaceSource> sources = {{game_path("map/positions.txt"), positions},
                                                {game_path("map/area.txt"), areas},
                                                {game_path("map/region.txt"), regions}};
  return schema.workspace(sources);
}

// Pastes both arguments unchanged into one complete mission inside a series, so each must be
// balanced script of its own. The surrounding fields stay the same in every case, and only the
// pasted part can change the outcome.
std::string mission(std::string_view trigger, std::string_view effect) {
  return "s = {\n\tslot = 1\n\tgeneric = no\n\tai = yes\n\tm = {\n\t\ticon = mission_conquer_1\n\t\t"
         "required_missions = { }\n\t\ttrigger = {\n\t\t\t" +
         std::string(trigger) + "\n\t\t}\n\t\teffect = {\n\t\t\t" + std::string(effect) + "\n\t\t}\n\t}\n}\n";
}

// The trigger block gets a plain condition, leaving the effect as the only part under test.
std::string mission_effect(std::string_view body) { return mission("always = yes", body); }

// A trigger's value read into a variable, as missions compare trade power.
std::string trigger_value(std::string_view name) {
  // The name follows the "trigger_value:" prefix, the value is exported to variable a, and a is
  // then compared with 1. The effect is only there to complete the mission.
  return mission("variable_arithmetic_trigger = {\n\t\t\t\texport_to_variable = { which = a value = trigger_value:" +
                     std::string(name) + " }\n\t\t\t\tcheck_variable = { which = a value = 1 }\n\t\t\t}",
                 "add_prestige = 1");
}

// The event already says is_triggered_only = yes and has no option. A case therefore adds its own
// option, or leaves it out on purpose as the V004 cases do.
std::string triggered_event(std::string_view extra) {
  return "namespace = t\ncountry_event = {\n\tid = t.1\n\ttitle = t.1.t\n\tdesc = t.1.d\n\tpicture = "
         "BORDER_TENSION_eventPicture\n\tis_triggered_only = yes\n\t" +
         std::string(extra) + "\n}\n";
}

// Completes the event in the cases about mean time to happen.
constexpr std::string_view kOption = "option = { name = t.1.a }";

TEST(GameFormsSchema, AcceptedFormsAndTheirNeighbours) {
  const auto schema = EditorSchema::active();
  // Stops here on failure, because the schema is dereferenced from the next line on.
  ASSERT_TRUE(schema) << schema.error();
  // Built once and shared, since the diagnostics calls only receive a pointer to it.
  const auto lists = map_lists(*schema);
  struct Case {
    const char* name;
    const char* path;
    std::string text;
    // The only code this case looks at; findings under other codes are ignored.
    const char* code;
    bool reported;
  };
  // Accepted and reported forms share a code, which shows that the check is still active and not
  // merely silent. For example, 112 is in the map lists and gives no V001, while 9999 is built the
  // same way, is not listed and must give V001.
  const std::vector<Case> cases = {
      {"a province id as a scope", "missions/m.txt", mission_effect("112 = { add_base_tax = 1 }"), "V001", false},
      {"an area as a scope", "missions/m.txt", mission_effect("east_adriatic_coast_area = { add_base_tax = 1 }"),
       "V001", false},
      {"a region as a scope", "missions/m.txt", mission_effect("italy_region = { add_base_tax = 1 }"), "V001", false},
      {"a province the map does not list", "missions/m.txt", mission_effect("9999 = { add_base_tax = 1 }"), "V001",
       true},
      {"an area the map does not list", "missions/m.txt", mission_effect("nowhere_area = { add_base_tax = 1 }"),
       "V001", true},
      {"a triggered event's mean time to happen", "events/t.txt",
       triggered_event("mean_time_to_happen = { days = 1 }\n\t" + std::string(kOption)), "V002", false},
      {"two of them", "events/t.txt",
       triggered_event("mean_time_to_happen = { days = 1 }\n\tmean_time_to_happen = { days = 2 }\n\t" +
                       std::string(kOption)),
       "V002", true},
      {"the value of any numeric trigger", "missions/m.txt", trigger_value("province_trade_power"), "V003", false},
      {"the value of a name that is no trigger", "missions/m.txt", trigger_value("no_such_trigger"), "V003", true},
      {"the value of a trigger that compares no number", "missions/m.txt", trigger_value("has_port"), "V003", true},
      {"a hidden event without an option", "events/t.txt", triggered_event("hidden = yes"), "V004", false},
      {"a shown event without an option", "events/t.txt", triggered_event(""), "V004", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> found;
    for (const auto& f : schema->diagnostics(game_path(c.path), c.text, &lists))
      if (f.code == c.code) found.push_back(f.message);
    // Only whether something was found matters, not how often. The first message is printed on a
    // mismatch, so an unexpected finding explains itself.
    EXPECT_EQ(!found.empty(), c.reported) << (found.empty() ? "nothing" : found.front());
  }
}

}  // namespace
}  // namespace kelm::game::eu4::editor::schema
