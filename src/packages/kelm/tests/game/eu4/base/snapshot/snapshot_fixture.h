/*
 * Writes a miniature game directory to a temporary root and points KELM_CACHE_ROOT at a second
 * one, so a test can run the snapshot build on files whose content it knows. Constructing
 * FixtureGame does everything; the directories last as long as the object. The files refer to one
 * another, so changing a name in one can change what is found for another.
 */
#pragma once
// A small game for snapshot tests: a few files of every document family, a scripted effect whose
// parameter contract is registered, events that call it, and a version file.
#include <filesystem>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::base::snapshot::testing {

struct FixtureGame {
  // Members are destroyed in reverse order, so env goes before the two directories, one of which
  // its variable names.
  kelm::testing::TempDir root;
  kelm::testing::TempDir cache;
  kelm::testing::ScopedEnv env;

  FixtureGame() {
    env.set("KELM_CACHE_ROOT", cache.path().string());
    root.write("version.txt", "1.37.5\n");
    root.write("common/scripted_effects/00_effects.txt",
               "ME_give_claims = {\n  add_claim = $province$\n}\n"
               "my_effect = {\n  add_prestige = $amount$\n  if = { limit = { tag = FRA } add_stability = 1 }\n}\n");
    root.write("common/scripted_triggers/00_triggers.txt", "is_big = { total_development = 300 }\n");
    // Calls both scripted effects and the trigger defined above. The first call passes area, while
    // that effect's body uses $province$.
    root.write("events/test_events.txt",
               "namespace = test\n"
               "country_event = {\n  id = test.1\n  title = test.1.t\n  trigger = { is_big = yes }\n"
               "  option = {\n    name = test.1.a\n    ME_give_claims = { area = ile_de_france_area }\n"
               "    my_effect = { amount = 10 }\n    every_owned_province = { ROOT = { add_prestige = 1 } }\n  }\n}\n");
    root.write("decisions/test_decisions.txt",
               "country_decisions = {\n  a_long_decision_name = {\n    potential = { tag = FRA }\n"
               "    effect = { add_prestige = 1 }\n  }\n}\n");
    root.write("common/ideas/broken.txt", "broken_ideas = {\n  start = { x = 1 \n");  // unclosed
    root.write("localisation/test_l_english.yml",
               "\xEF\xBB\xBFl_english:\n test.1.t:0 \"Title\"\n test.1.a:0 \"Option\"\n test.1.t:0 \"Again\"\n");
    root.write("interface/test.gui", "guiTypes = {\n  windowType = {\n    name = \"test_window\"\n  }\n}\n");
    root.write("interface/test.gfx",
               "spriteTypes = {\n  spriteType = {\n    name = \"GFX_test\"\n    texturefile = \"gfx/test.dds\"\n  }\n}\n");
    root.write("map/definition.csv", "province;red;green;blue;x;x\n1;128;34;64;Stockholm;x\n2;0;36;128;Vasterbotten;x\n");
    root.write("common/settings.json", "{\"a\": {\"b\": [1, 2]}}\n");
    // The sprite above names this path as its texture, so that reference has a file behind it.
    root.write("gfx/test.dds", "not text");
  }
};

}  // namespace kelm::game::eu4::base::snapshot::testing
