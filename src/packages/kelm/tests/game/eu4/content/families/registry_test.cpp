/*
 * Checks the registry that owns the one family table and answers lookups in it. Child processes
 * first show that building the table also sets up the base scopes, and that threads racing for the
 * first use get the same table. The remaining tests look families up by file path or by root
 * family name and compare addresses with table rows. Module names are then derived from the family
 * found for a path.
 */
#include "kelm/game/eu4/content/families/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "kelm/model/scope/base_scope.h"
#include "testing/game_path.h"

namespace kelm::game::eu4::content::families {
namespace {

using kelm::testing::gp;

// First use is only observable in a fresh process: each case runs in a child process of its own.
void first_use_from_many_threads_and_exit() {
  // Each exit code marks one failure: 3 means the scopes were already set up before the first use,
  // 4 that threads saw different tables, 5 that the scopes were still not set up afterwards.
  if (model::scope::base_scopes_initialized()) std::exit(3);
  std::vector<const ContentFamilyDescriptor*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // A thread writes to its own slot and the slots are compared after the joins, so first use of
    // the registry is the one thing the threads contend for.
    threads.emplace_back([&, i] { seen[i] = eu4().descriptors().data(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* p : seen) {
    if (p != seen[0]) std::exit(4);
  }
  std::exit(model::scope::base_scopes_initialized() ? 0 : 5);
}

void eu4_initialises_base_scopes_and_exit() {
  if (model::scope::base_scopes_initialized()) std::exit(3);
  // Called just for its side effect: base_scopes() is read below, after the registry has set the
  // scopes up.
  eu4();
  if (!model::scope::base_scopes_initialized()) std::exit(4);
  const auto scopes = model::scope::base_scopes();
  if (scopes.country == scopes.province) std::exit(5);
  const auto& first = eu4().descriptors()[0];
  std::exit(first.scope_policy.root_scope == RootScope::known(scopes.country) ? 0 : 6);
}

TEST(ContentFamilyRegistry, ConcurrentFirstUseBuildsOneTable) {
  // The child starts the program anew instead of forking this process, where an earlier test may
  // already have used the registry and made the check for code 3 fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any stderr text, so the exit code alone decides.
  EXPECT_EXIT(first_use_from_many_threads_and_exit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(eu4_initialises_base_scopes_and_exit(), ::testing::ExitedWithCode(0), "");
}

struct PathCase {
  const char* path;
  int row;  // one-based; 0 for no family
};

// Where prefixes overlap, the narrower row is expected: events/common/on_actions/x.txt gives row 3
// although it also lies under events, which is row 5. The bare folder common/ideas belongs to no
// family.
TEST(ContentFamilyRegistry, FamilyForPath) {
  const PathCase cases[] = {
      {"events/decisions/a.txt", 4},
      {"events/a.txt", 5},
      {"events/sub/a.txt", 5},
      {"events/common/on_actions/x.txt", 3},
      {"events/common/new_diplomatic_actions/x.txt", 1},
      {"common/on_actions/00_on_actions.txt", 2},
      {"common/defines/00_defines.lua", 10},
      {"common/defines.lua", 11},
      {"map/random/RandomSeaNames.txt", 52},
      {"map/random/tiles/tile0.txt", 50},
      {"common/ideas/00_basic_ideas.txt", 70},
      {"common/ideas/sub/x.txt", 70},
      {"common/ideas", 0},
      {"common/countries/Sweden.txt", 15},
      {"common/interface/x.gfx", 82},
      {"interface/ideas.gui", 81},
      {"gfx/FX/x.txt", 83},
      {"history/provinces/1 - Uppland.txt", 17},
      {"common/governments/00_governments.txt", 98},
      {"map/area.txt", 126},
      {"userdir.txt", 142},
      {"trigger_profile.txt", 139},
      {"descriptor.mod", 0},
      {"common/unknown_folder/x.txt", 0},
      // Content roots compare case-sensitively here.
      {"Common/Ideas/x.txt", 0},
      {"Events/a.txt", 0},
      {"map/Area.txt", 0},
      {"common/defines.LUA", 0},
  };
  const auto table = eu4().descriptors();
  for (const auto& c : cases) {
    const ContentFamilyDescriptor* found = eu4().family_for_path(gp(c.path));
    if (c.row == 0) {
      EXPECT_EQ(found, nullptr) << c.path;
    } else {
      // Comparing addresses proves that the result is the table's own row and not an equal copy;
      // row 70 is table[69].
      EXPECT_EQ(found, &table[c.row - 1]) << c.path << " -> " << (found ? found->id.as_str() : "none");
    }
  }
}

TEST(ContentFamilyRegistry, FamilyForRootFamily) {
  const auto table = eu4().descriptors();
  // A root family name need not be a path: this one leads to the row whose matcher is a single
  // file under map/random.
  EXPECT_EQ(eu4_content_family_for_root_family("map/random_names"), &table[50]);
  EXPECT_EQ(table[50].matcher.path.as_str(), "map/random/RandomLandNames.txt");
  // The name finds the folder row, not the following row for common/defines.lua.
  EXPECT_EQ(eu4_content_family_for_root_family("common/defines"), &table[9]);
  EXPECT_EQ(table[9].matcher.kind, ContentFamilyMatcher::Kind::Prefix);
  EXPECT_EQ(eu4_content_family_for_root_family("common/ideas"), &table[69]);
  EXPECT_EQ(eu4_content_family_for_root_family("Common/Ideas"), nullptr);
  EXPECT_EQ(eu4_content_family_for_root_family(""), nullptr);
}

TEST(ContentFamilyRegistry, ModuleNamesOfRealPaths) {
  const struct {
    const char* path;
    const char* module;
  } cases[] = {
      {"common/scripted_effects/00_scripted_effects.txt", "scripted_effects"},
      {"common/scripted_effects/sub/dir/a.txt", "scripted_effects.sub.dir"},
      {"common/defines/00_defines.lua", "defines"},
      {"common/defines.lua", "defines"},
      {"events/Aztec.txt", "events"},
      {"common/estate_action/x.txt", "estate_action"},
      {"map/random/RandomLakeNames.txt", "random_map_names"},
  };
  for (const auto& c : cases) {
    // Lookup and naming are separate steps, and the name depends on the rule of the row found, so
    // a wrong row can show up here as a wrong module name.
    const auto* d = eu4().family_for_path(gp(c.path));
    ASSERT_NE(d, nullptr) << c.path;
    EXPECT_EQ(module_name_for_descriptor(gp(c.path), *d), c.module) << c.path;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::content::families
