/*
 * Runs a table of paths through game_never_loads, with leftovers marked true and ordinary game
 * files marked false.
 */
#include "kelm/merge/plan/unloaded_files.h"

#include <gtest/gtest.h>

namespace kelm::merge::plan {
namespace {

TEST(UnloadedFiles, LeftoversOfEditorsAndVersionControl) {
  // The rows also fix that a dot name counts as a directory (.git/HEAD), that an ending matches in
  // either case (.TXT.BAK), and that spaces in a name do no harm. The false rows keep the rule
  // from growing too wide: icon.dds loads where icon.psd does not.
  const struct {
    const char* path;
    bool leftover;
  } cases[] = {
      {"common/ideas/.DS_Store", true},
      {"common/ideas/._00_ideas.txt", true},
      {".git/HEAD", true},
      {"events/.gitignore", true},
      {"common/.svn/entries", true},
      {"events/flavor.txt.bak", true},
      {"events/flavor.TXT.BAK", true},
      {"events/flavor.txt~", true},
      {"events/flavor.txt~HEAD", true},
      {"events/flavor.txt.orig", true},
      {"events/flavor.txt.rej", true},
      {"events/.flavor.txt.swp", true},
      {"gfx/interface/Thumbs.db", true},
      {"gfx/interface/icon.psd", true},
      {"events/flavor.txt", false},
      {"common/ideas/00_ideas.txt", false},
      {"gfx/interface/icon.dds", false},
      {"localisation/english/x_l_english.yml", false},
      {"history/provinces/1 - Stockholm.txt", false},
      {"map/positions.txt", false},
      {"descriptor.mod", false},
  };
  for (const auto& c : cases) EXPECT_EQ(game_never_loads(c.path), c.leftover) << c.path;
}

}  // namespace
}  // namespace kelm::merge::plan
