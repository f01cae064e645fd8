/*
 * Feeds random map files to three extractors, for name tables, tiles and scenarios, and compares
 * the ordered records. The first two take an identity from the file name and record it once per
 * file, ahead of what the blocks hold; scenarios are named by their own top-level keys. Tests that
 * vary the path call the extractor directly, the others go through the walk.
 */
#include "kelm/game/eu4/script/extractors/random_map_extractors.h"

#include <gtest/gtest.h>

#include "extraction_harness.h"

namespace kelm::game::eu4::script::extractors {
namespace {

using testing::extract_directly;
using testing::Refs;
using testing::walk_references;

TEST(RandomMapNamesExtractor, TableOncePerFileThenTokensAndCategories) {
  // The table is recorded at the first random_names block and not repeated for the second. A token
  // is split at its first colon, so "a:b:c" gives the token a and the category b:c, while Uppsala
  // has no category.
  EXPECT_EQ(walk_references("map/random/RandomLandNames.txt",
                            "random_names = { Stockholm:SWE Uppsala \"a:b:c\" }\n"
                            "random_names = { Visby }\n"
                            "other = { Kalmar }\n"),
            (Refs{"random_name_table=random_land_names@1:1", "random_name_token=Stockholm@1:1",
                  "random_name_category=SWE@1:1", "random_name_token=Uppsala@1:1", "random_name_token=a@1:1",
                  "random_name_category=b:c@1:1", "random_name_token=Visby@2:1"}));
}

TEST(RandomMapNamesExtractor, TableNameComesFromTheFileStem) {
  const RandomMapNamesExtractor extractor;
  // The stem is compared with its case, so randomlakenames is unknown. Without a known stem the
  // whole file gives nothing, tokens included. The nested random_names never contributes Deep.
  const struct {
    const char* path;
    Refs expected;
  } cases[] = {
      {"map/random/RandomSeaNames.txt", {"random_name_table=random_sea_names@1:1", "random_name_token=Baltic@1:1"}},
      {"map/random/RandomLakeNames.txt", {"random_name_table=random_lake_names@1:1", "random_name_token=Baltic@1:1"}},
      {"map/random/randomlakenames.txt", {}},
      {"map/random/OtherNames.txt", {}},
      {"map/random/", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_directly(extractor, c.path, "random_names = { Baltic }\nx = { random_names = { Deep } }"), c.expected)
        << c.path;
  }
}

TEST(RandomMapTilesExtractor, TileOncePerFileSizeAndColourGroups) {
  // A colour group needs three numbers: two has too few, 70000 is too large where 65535 passes,
  // and -1 is negative. A rejected group leaves neither of its two records. Numbers keep their
  // spelling, as in +1,2,65535. The nested green and the empty second size add nothing.
  EXPECT_EQ(walk_references("map/random/tiles/tile0.txt",
                            "size = { 12 8 }\n"
                            "red = { 255 0 0 }\n"
                            "two = { 1 2 }\n"
                            "big = { 70000 0 0 }\n"
                            "plus = { +1 2 65535 }\n"
                            "minus = { -1 2 3 }\n"
                            "nested = { green = { 0 255 0 } }\n"
                            "size = { }\n"),
            (Refs{"tile_definition=tile0@1:1", "tile_size=12,8@1:1", "tile_color_group=red@2:1",
                  "tile_color_rgb=255,0,0@2:1", "tile_color_group=plus@5:1", "tile_color_rgb=+1,2,65535@5:1"}));
}

TEST(RandomMapTilesExtractor, NothingWithoutAFileStem) {
  const RandomMapTilesExtractor extractor;
  // With no file name there is no tile to attach to, so even a valid colour is dropped.
  EXPECT_EQ(extract_directly(extractor, "map/random/tiles/", "red = { 255 0 0 }"), Refs{});
  // A leading dot does not start an extension, so .hidden is the whole stem. A size with one
  // number is still recorded.
  EXPECT_EQ(extract_directly(extractor, "map/random/tiles/.hidden", "size = { 1 }"),
            (Refs{"tile_definition=.hidden@1:1", "tile_size=1@1:1"}));
}

TEST(RandomMapScenariosExtractor, EveryTopLevelBlockIsAScenario) {
  // Even the keyword if names a scenario here. Single-valued keys keep their first value, so
  // religion is y and not z, whereas names adds up over its block and scalar forms to n1, n2 and
  // n3. The religion inside inner is too deep to count.
  EXPECT_EQ(walk_references("map/random/RNWScenarios.txt",
                            "scenario_1 = { culture_group = x religion = y religion = z technology_group = t\n"
                            "  government = g graphical_culture = gc names = { n1 n2 } names = n3 }\n"
                            "if = { names = { n4 } }\n"
                            "scalar = x\n"
                            "outer = { inner = { religion = r } }\n"),
            (Refs{"random_map_scenario=scenario_1@1:1", "culture_group=x@1:1", "religion=y@1:1", "technology_group=t@1:1",
                  "government=g@1:1", "graphical_culture=gc@1:1", "scenario_name_key=n1@1:1", "scenario_name_key=n2@1:1",
                  "scenario_name_key=n3@1:1", "random_map_scenario=if@3:1", "scenario_name_key=n4@3:1",
                  "random_map_scenario=outer@5:1"}));
}

}  // namespace
}  // namespace kelm::game::eu4::script::extractors
