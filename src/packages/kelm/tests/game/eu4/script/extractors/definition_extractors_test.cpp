/*
 * Runs short scripts through the definition extractors and compares the full, ordered list of
 * references, each shown as kind=value@line:column. The path given to walk_references selects the
 * content family and with it the extractor, so it is part of the input. Since whole lists are
 * compared, the script entries missing from them are checked as well: they must record nothing.
 * Moving text inside a script shifts the expected positions.
 */
#include "kelm/game/eu4/script/extractors/definition_extractors.h"

#include <gtest/gtest.h>

#include "extraction_harness.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using testing::extract_directly;
using testing::Refs;
using testing::walk_references;

TEST(EventsExtractor, NamespacesAndEventIdsAtAnyDepth) {
  // An event is placed at its own key, not at its id: the nested test.2 is at column 45, where the
  // inner country_event starts. In the third line the block-valued id is passed over and the later
  // scalar one is used. A news_event, an event without an id and a block-valued namespace leave no
  // entry.
  EXPECT_EQ(walk_references("events/test.txt",
                            "namespace = test\n"
                            "country_event = { id = test.1 immediate = { country_event = { id = test.2 days = 1 } } }\n"
                            "province_event = { id = { } id = test.3 }\n"
                            "namespace = { }\n"
                            "news_event = { id = test.4 }\n"
                            "country_event = { title = t }\n"),
            (Refs{"event_namespace=test@1:1", "event_definition=test.1@2:1", "event_definition=test.2@2:45",
                  "event_definition=test.3@3:1"}));
}

TEST(DecisionsExtractor, EveryBlockOfADecisionListHoweverDeep) {
  const char* text =
      "country_decisions = { d1 = { potential = { } } d2 = { } scalar = x }\n"
      "wrapper = { province_decisions = { d3 = { } } }\n"
      "a = { b = { c = { religion_decisions = { d4 = { } } } } }\n"
      "government_decisions = { d5 = { } }\n"
      "other_decisions = { d6 = { } }\n";
  // Decisions carry the position of the list that holds them, so d1 and d2 are both at 1:1. The
  // entry scalar = x is no block and is left out, as is d6, because other_decisions is not one of
  // the recognised lists.
  const Refs expected{"decision_definition=d1@1:1", "decision_definition=d2@1:1", "decision_definition=d3@2:13",
                      "decision_definition=d4@3:19", "decision_definition=d5@4:1"};
  for (const char* path : {"decisions/test.txt", "events/decisions/test.txt"}) {
    EXPECT_EQ(walk_references(path, text), expected) << path;
  }
}

// The group's name lists and modifier blocks stand beside its cultures but are none.
TEST(CulturesExtractor, CulturesOneBlockDeepInTheirGroup) {
  // Here the position is the culture's own key. The last line opens a group, not a culture, though
  // it is named swedish, and inner lies one block too deep.
  EXPECT_EQ(walk_references("common/cultures/00_cultures.txt",
                            "germanic = {\n"
                            "  graphical_culture = northerngfx\n"
                            "  swedish = { primary = SWE male_names = { Erik } }\n"
                            "  if = { }\n"
                            "  danish = { inner = { } }\n"
                            "  male_names = { Gunther } female_names = { Anna } dynasty_names = { von_X }\n"
                            "  country = { tolerance_own = 1 } province = { local_tax_modifier = 0.1 }\n"
                            "}\n"
                            "swedish = { }\n"),
            (Refs{"culture_definition=swedish@3:3", "culture_definition=danish@5:3"}));
}

TEST(CustomGuiExtractor, FirstScalarNameOfTopLevelCustomElements) {
  // An empty name records nothing, and a block-valued one is skipped in favour of the next scalar,
  // which gives box. Once a name is found, later ones are ignored, so second does not appear. The
  // position is that of the element, not of its name.
  EXPECT_EQ(walk_references("common/custom_gui/test.txt",
                            "custom_button = { name = my_button potential = { } }\n"
                            "custom_icon = { name = \"\" }\n"
                            "custom_text_box = { name = { } name = box }\n"
                            "other = { name = x }\n"
                            "wrap = { custom_button = { name = inner } }\n"
                            "custom_button = { name = \"quoted\" name = second }\n"),
            (Refs{"custom_gui_definition=my_button@1:1", "custom_gui_definition=box@3:1", "custom_gui_definition=quoted@6:1"}));
}

TEST(NewDiplomaticActionsExtractor, TopLevelBlocksButStaticActionsAndKeywords) {
  // Only my_action qualifies: static_actions and if are excluded by key, inner is not at the top
  // level and scalar has no block.
  const char* text =
      "static_actions = { royal_marriage = { } }\n"
      "my_action = { alert_index = 1 inner = { } }\n"
      "if = { }\n"
      "scalar = x\n";
  for (const char* path : {"common/new_diplomatic_actions/test.txt", "events/common/new_diplomatic_actions/test.txt"}) {
    EXPECT_EQ(walk_references(path, text), (Refs{"new_diplomatic_action_definition=my_action@2:1"})) << path;
  }
}

TEST(PeaceTreatiesExtractor, LocalisationKeysOfTreatiesAndPowerProjection) {
  // One treaty block yields three localisation keys made from its own key, all at the block's
  // position. A scalar power_projection is recorded inside a treaty or at the top level, at its
  // own key. The limit block is not taken for a treaty, and the block-valued power_projection in
  // it gives nothing.
  EXPECT_EQ(walk_references("common/peace_treaties/00_peace_treaties.txt",
                            "demand_annex = { power_projection = annexed_power }\n"
                            "power_projection = top\n"
                            "limit = { power_projection = { } }\n"),
            (Refs{"localisation_desc=demand_annex_desc@1:1", "localisation_cb_allowed=CB_ALLOWED_demand_annex@1:1",
                  "localisation_peace=PEACE_demand_annex@1:1", "power_projection=annexed_power@1:18",
                  "power_projection=top@2:1"}));
}

TEST(MercenaryCompaniesExtractor, CompanyKeyAndTestedReferences) {
  // The list in sprites gives one reference per item, each placed at the sprites key. The lines
  // with home_province = 0 and tag = hun leave no entry.
  EXPECT_EQ(walk_references("common/mercenary_companies/00_mercs.txt",
                            "merc_black_army = {\n"
                            "  tag = HUN\n"
                            "  home_province = 153\n"
                            "  home_province = 0\n"
                            "  mercenary_desc_key = FREE_OF_ARMY_PROFESSIONALISM_COST\n"
                            "  sprites = { dlc102_hun_sprite_pack eastern }\n"
                            "  tag = hun\n"
                            "}\n"
                            "sprites = { top }\n"),
            (Refs{"localisation=merc_black_army@1:1", "tag=HUN@2:3", "home_province=153@3:3",
                  "mercenary_desc_key=FREE_OF_ARMY_PROFESSIONALISM_COST@5:3", "sprites=dlc102_hun_sprite_pack@6:3",
                  "sprites=eastern@6:3",
                  // A top-level block is a company whatever its key, and records nothing more.
                  "localisation=sprites@9:1"}));
}

TEST(ProvinceNamesExtractor, TableStemProvinceAndName) {
  // Each accepted row gives three references at one position, with the table named after the file
  // without its extension. The id keeps its spelling, so +17 stays +17. Province 0 is refused, and
  // so is 4294967296, which is 2^32 and one more than an unsigned 32-bit number can hold.
  EXPECT_EQ(walk_references("common/province_names/swedish.txt",
                            "1 = \"Stockholm\"\n"
                            "+17 = Uppsala\n"
                            "0 = Nowhere\n"
                            "2 = { x }\n"
                            "nested = { 3 = Visby }\n"
                            "4294967296 = Big\n"),
            (Refs{"province_name_table=swedish@1:1", "province_id=1@1:1", "province_name_literal=Stockholm@1:1",
                  "province_name_table=swedish@2:1", "province_id=+17@2:1", "province_name_literal=Uppsala@2:1"}));
  // A path that ends in a slash has no file name to take the table from, and then the row records
  // nothing, not even its province and name. The extractor is called directly so that this path
  // needs no content family.
  EXPECT_EQ(extract_directly(ProvinceNamesExtractor{}, "common/province_names/", "1 = Stockholm"), Refs{});
}

TEST(FederationAdvancementsExtractor, DefinitionTableAndCountryTag) {
  // Both names share column 27, where their key stands. A tag is recorded outside a block too, as
  // K01 shows, while the block-valued icon is not.
  EXPECT_EQ(walk_references("common/federation_advancements/00_advancements.txt",
                            "adv = { gfx = g tag = SWE names = { a b } tag = swe icon = { x } }\n"
                            "tag = K01\n"
                            "if = { }\n"),
            (Refs{"federation_advancement_definition=adv@1:1", "gfx=g@1:9", "tag=SWE@1:17", "names=a@1:27", "names=b@1:27",
                  "tag=K01@2:1"}));
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors
