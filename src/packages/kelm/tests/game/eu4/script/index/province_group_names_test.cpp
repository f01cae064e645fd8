/*
 * Pins down which script files name province groups and which keys inside them count as names. The
 * first test checks paths alone; the second parses small texts under chosen paths, hands them over
 * together and compares the collected names, so the path of a file decides whether its keys are
 * read at all.
 */
#include "kelm/game/eu4/script/index/province_group_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "../walker/index_render.h"

namespace kelm::game::eu4::script::index {
namespace {

TEST(ProvinceGroupNames, WhichFilesDefineGroups) {
  struct Case {
    const char* path;
    bool defines;
  };
  const Case cases[] = {
      {"map/area.txt", true},
      {"map/region.txt", true},
      {"map/continent.txt", true},
      {"map/superregion.txt", true},
      {"map/provincegroup.txt", true},
      {"common/trade_companies/00_trade_companies.txt", true},
      {"common/trade_companies/sub/x.txt", true},
      {"common/colonial_regions/01_mod_colonial_regions.txt", true},
      {"common/colonial_regions", false},
      {"common/trade_companies", false},
      {"common/trade_companies/", false},
      {"map/Area.txt", false},
      {"map/area.txt.bak", false},
      {"common/trade_companies_extra/x.txt", false},
      {"mod/map/area.txt", false},
  };
  // The map files match by whole path and exact case, while the two common folders accept a .txt
  // file at any depth tested but not the bare folder, with or without its slash.
  for (const auto& c : cases) EXPECT_EQ(defines_province_groups(c.path), c.defines) << c.path;
}

// A key counts only at the top level and only with a block as value: scalar_area = 5 and
// nested_area both drop out. The keywords limit, from and condition are skipped, LIMIT too, yet
// color is kept as a name.
TEST(ProvinceGroupNames, TakesTopLevelBlockKeysExceptKeywords) {
  std::vector<ParsedScriptFile> files;
  files.push_back(testing::parse_as("map/area.txt",
                                    "area_a = { 1 2 }\ncolor = { 1 2 3 }\nlimit = { }\nLIMIT = { }\nfrom = { }\n"
                                    "condition = { }\nscalar_area = 5\nouter = { nested_area = { 3 } }\n"));
  files.push_back(testing::parse_as("common/trade_companies/tc.txt", "trade_company_x = { provinces = { 1 } }"));
  files.push_back(testing::parse_as("common/colonial_regions/cr.txt", "colonial_cuba = { provinces = { 484 } }"));
  // Not a group file: its keys are no group names.
  files.push_back(testing::parse_as("map/default.map", "other_block = { }"));
  const auto names = collect_province_group_names(files);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("area_a", "color", "outer", "trade_company_x", "colonial_cuba"));
}

}  // namespace
}  // namespace kelm::game::eu4::script::index
