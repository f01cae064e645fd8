/*
 * Walks technology files and checks the names and fields recorded for technologies and technology
 * groups. A technology carries no name of its own: the name is built from the last top-level
 * monarch_power and a running counter, so the order of statements in the file matters. The counter
 * must belong to one walk of one file. Technology groups are named by their own keys instead, and
 * come from inside the groups block.
 */
#include "kelm/game/eu4/script/extractors/technology_extractors.h"

#include <gtest/gtest.h>

#include "extraction_harness.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using testing::Refs;
using testing::walk_references;

TEST(TechnologiesExtractor, NamesTechnologiesByPowerAndFileWideCounter) {
  // For institutions the key counts and not the number, so renaissance = 0 is still expected. A
  // key set to yes in any case gives an enable record, while not_this = no gives none. The power
  // line is a record itself, and a year block gives one record per item. The nested ADM must leave
  // MIL in force for the last technology.
  const Refs refs = walk_references("common/technologies/dip.txt",
                                    "technology = { year = 1400 }\n"
                                    "monarch_power = DIP\n"
                                    "technology = { year = 1444 expects_institution = { feudalism = 0.5 renaissance = 0 } "
                                    "may_force_march = yes galley = YES not_this = no }\n"
                                    "monarch_power = MIL\n"
                                    "technology = { }\n"
                                    "nested = { monarch_power = ADM technology = { year = 1 } }\n"
                                    "technology = { year = { 1500 1501 } }\n");
  EXPECT_EQ(refs, (Refs{
                      // The first block comes before any power: nothing, and the counter stays 0.
                      "monarch_power=DIP@2:1",
                      "technology_definition=dip_tech_0@3:1",
                      "year=1444@3:1",
                      "expects_institution=feudalism@3:1",
                      "expects_institution=renaissance@3:1",
                      "enable=may_force_march@3:1",
                      "enable=galley@3:1",
                      "monarch_power=MIL@4:1",
                      // The counter runs on across powers.
                      "technology_definition=mil_tech_1@5:1",
                      // Nested statements neither set the power nor name technologies.
                      "technology_definition=mil_tech_2@7:1",
                      "year=1500@7:1",
                      "year=1501@7:1",
                  }));
}

TEST(TechnologiesExtractor, OnlyTheThreePowersAsWrittenNameTechnologies) {
  // The powers tried are wrong in case, too long, empty or a block.
  for (const char* power : {"adm", "Adm", "ADMX", "\"\"", "{ ADM }"}) {
    const std::string text = std::string("monarch_power = ") + power + "\ntechnology = { year = 1 }\n";
    const Refs refs = walk_references("common/technologies/adm.txt", text);
    // Only definitions are looked for, since the rejected power can still appear as a
    // monarch_power reference, as the next check shows for adm.
    for (const std::string& r : refs) EXPECT_FALSE(r.starts_with("technology_definition")) << power << ": " << r;
  }
  // A later valid power starts numbering at 0: the ignored blocks did not count.
  EXPECT_EQ(walk_references("common/technologies/adm.txt",
                            "monarch_power = adm\ntechnology = { }\nmonarch_power = ADM\ntechnology = { }\n"),
            (Refs{"monarch_power=adm@1:1", "monarch_power=ADM@3:1", "technology_definition=adm_tech_0@4:1"}));
}

TEST(TechnologiesExtractor, CounterStartsAfreshInEveryFile) {
  const std::string text = "monarch_power = ADM\ntechnology = { }\ntechnology = { }\n";
  const Refs expected{"monarch_power=ADM@1:1", "technology_definition=adm_tech_0@2:1", "technology_definition=adm_tech_1@3:1"};
  // The same text is walked twice with the same expectation. A counter kept between walks would
  // make the second result start at adm_tech_2.
  EXPECT_EQ(walk_references("common/technologies/adm.txt", text), expected);
  EXPECT_EQ(walk_references("common/technologies/adm.txt", text), expected);
}

TEST(TechnologyGroupsExtractor, GroupsOneBlockDeepWithTheirFirstStartValues) {
  // The tables block is not read for groups. The cost is taken from value inside
  // nation_designer_cost and recorded under the name nation_designer_cost_value, and the second
  // start_level, 4, loses to the first, 3.
  const Refs refs = walk_references("common/technology.txt",
                                    "tables = { adm_tech = \"technologies/adm.txt\" }\n"
                                    "groups = {\n"
                                    "  western = {\n"
                                    "    start_level = 3\n"
                                    "    start_cost_modifier = 0.0\n"
                                    "    nation_designer_unit_type = western\n"
                                    "    nation_designer_cost = { trigger = { always = yes } value = 25 }\n"
                                    "    start_level = 4\n"
                                    "  }\n"
                                    "  limit = { }\n"
                                    "  nomad_group = { start_level = { 1 } inner = { start_level = 2 } }\n"
                                    "}\n");
  // Fields share the position of their group, so all of western stands at 3:3.
  EXPECT_EQ(refs, (Refs{
                      "technology_group=western@3:3",
                      "start_level=3@3:3",
                      "start_cost_modifier=0.0@3:3",
                      "nation_designer_unit_type=western@3:3",
                      "nation_designer_cost_value=25@3:3",
                      // Keywords are no groups; a block value of a start key is passed over, and
                      // deeper blocks are not groups.
                      "technology_group=nomad_group@11:3",
                  }));
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors
