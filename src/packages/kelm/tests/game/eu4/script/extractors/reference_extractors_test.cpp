/*
 * Walks files from common/ and checks which references come out: country graphics and units, tag
 * tables, religions, bookmarks, estate privileges and government mechanics. Each test puts
 * accepted statements beside near misses, such as a wrong value shape, a failed tag or a wrong
 * depth, and compares the whole list, so an extra record fails as surely as a missing one. Records
 * stand at the key of their statement, and the items of a list share that position.
 */
#include "kelm/game/eu4/script/extractors/reference_extractors.h"

#include <gtest/gtest.h>

#include "extraction_harness.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using testing::Refs;
using testing::walk_references;

TEST(CountriesExtractor, TopLevelGraphicsReligionUnitsAndIdeaGroups) {
  // These keys count at top level alone, so the colors block adds nothing although it repeats two
  // of them. A scalar key with a block value, as in second_graphical_culture, is ignored. Quoted
  // and bare list items are treated alike.
  EXPECT_EQ(walk_references("common/countries/Sweden.txt",
                            "graphical_culture = northerngfx\n"
                            "preferred_religion = protestant\n"
                            "historical_idea_groups = { trade_ideas \"offensive_ideas\" }\n"
                            "historical_units = { western_medieval_infantry }\n"
                            "colors = { graphical_culture = nested historical_units = { nested } }\n"
                            "second_graphical_culture = { x }\n"),
            (Refs{"graphical_culture=northerngfx@1:1", "preferred_religion=protestant@2:1",
                  "historical_idea_groups=trade_ideas@3:1", "historical_idea_groups=offensive_ideas@3:1",
                  "historical_units=western_medieval_infantry@4:1"}));
}

TEST(CountryTagsExtractor, LetterTagsPointingAtCountryFiles) {
  // The record name carries the tag and the value the path. K01 is refused here because of its
  // digits, although the history extractors accept it. The path must begin with countries/ and end
  // in .txt, which rules out Denmark and France. Tags inside a block and paths given as a block
  // are not read.
  EXPECT_EQ(walk_references("common/country_tags/00_countries.txt",
                            "SWE = \"countries/Sweden.txt\"\n"
                            "K01 = \"countries/K01.txt\"\n"
                            "DAN = \"countries/Denmark\"\n"
                            "FRA = \"other/France.txt\"\n"
                            "swe = \"countries/x.txt\"\n"
                            "NOR = \"countries/Norway.txt\"\n"
                            "wrap = { HAB = \"countries/Austria.txt\" }\n"
                            "ENG = { \"countries/England.txt\" }\n"),
            (Refs{"country_tag:SWE=countries/Sweden.txt@1:1", "country_tag:NOR=countries/Norway.txt@6:1"}));
}

TEST(ReligionsExtractor, PapalTagCentreHeresiesAndConversions) {
  // The religions lie two blocks deep. In orthodox every statement fails for its own reason: pap
  // is lower case, 0 is no province number, and heretic holds a scalar where a list is needed.
  EXPECT_EQ(walk_references("common/religions/00_religion.txt",
                            "christian = {\n"
                            "  catholic = {\n"
                            "    papal_tag = PAP\n"
                            "    center_of_religion = 118\n"
                            "    heretic = { BOGOMILIST WALDENSIAN }\n"
                            "    allowed_conversion = { orthodox }\n"
                            "  }\n"
                            "  orthodox = { papal_tag = pap center_of_religion = 0 heretic = x }\n"
                            "}\n"),
            (Refs{"papal_tag=PAP@3:5", "center_of_religion=118@4:5", "heretic=BOGOMILIST@5:5", "heretic=WALDENSIAN@5:5",
                  "allowed_conversion=orthodox@6:5"}));
}

TEST(BookmarksExtractor, CountriesCentreNameAndDescription) {
  // Both center lines are examined on their own: 1 is kept and -3 fails as a province number. The
  // lower-case swe and the block-valued name drop out, and date is not a recorded key.
  EXPECT_EQ(walk_references("common/bookmarks/a_new_world.txt",
                            "bookmark = {\n"
                            "  name = \"BMARK_1444\"\n"
                            "  desc = \"BMARK_DESC\"\n"
                            "  date = 1444.11.11\n"
                            "  center = 1\n"
                            "  country = SWE\n"
                            "  country = swe\n"
                            "  center = -3\n"
                            "  name = { }\n"
                            "}\n"),
            (Refs{"name=BMARK_1444@2:3", "desc=BMARK_DESC@3:3", "center=1@5:3", "country=SWE@6:3"}));
}

TEST(EstatePrivilegesExtractor, TooltipsEstatesIconsAndMechanics) {
  // The custom_tooltip inside benefits holds a block and so gives no record, while mechanics needs
  // a block and records its items.
  EXPECT_EQ(walk_references("common/estate_privileges/01_church_privileges.txt",
                            "estate_church_land_privilege = {\n"
                            "  icon = privilege_land\n"
                            "  estate = estate_church\n"
                            "  mechanics = { papal_influence_mechanic }\n"
                            "  custom_tooltip = tt\n"
                            "  benefits = { custom_tooltip = { } }\n"
                            "}\n"),
            (Refs{"icon=privilege_land@2:3", "estate=estate_church@3:3", "mechanics=papal_influence_mechanic@4:3",
                  "custom_tooltip=tt@5:3"}));
}

TEST(GovernmentMechanicsExtractor, ScalarsAndTheEventsItFires) {
  // Events are found inside on_max, and each record stands at its country_event key. Repeated ids
  // in one block are all taken, so ev.2 and ev.3 share the position 6:44.
  EXPECT_EQ(walk_references("common/government_mechanics/00_mechanics.txt",
                            "my_mech = {\n"
                            "  gui = my_gui\n"
                            "  power_type = my_power\n"
                            "  mechanic_type = x\n"
                            "  custom_tooltip = tt\n"
                            "  on_max = { country_event = { id = ev.1 } country_event = { id = ev.2 id = ev.3 } }\n"
                            "}\n"),
            (Refs{"gui=my_gui@2:3", "power_type=my_power@3:3", "mechanic_type=x@4:3", "custom_tooltip=tt@5:3",
                  "country_event=ev.1@6:14", "country_event=ev.2@6:44", "country_event=ev.3@6:44"}));
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors
