/*
 * Checks where locate_game finds the game: an explicit path is taken or refused on its own, and
 * without one the configuration decides.
 */
#include "kelm_runner/lib/locate_game.h"

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm_runner {
namespace {

TEST(LocateGame, ExplicitPathIsReturnedAsPassedOrRefused) {
  kelm::testing::TempDir dir;
  // Also creates the "game" directory that the relative path below resolves to.
  const auto file = dir.write("game/eu4.exe", "");
  const kelm::input::config::Config config;

  const auto refused = locate_game(config, file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "game path " + file.string() + " is not a directory");

  const auto missing = locate_game(config, dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "game path " + (dir / "absent").string() + " is not a directory");

  // A relative directory comes back unchanged, not made absolute or canonical.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto relative = locate_game(config, std::filesystem::path("game/../game"));
  // The working directory belongs to the whole process, so it is put back before the assertion,
  // which could leave the test early.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ(*relative, std::filesystem::path("game/../game"));
}

TEST(LocateGame, ConfiguredPathOrTheMessageWhenNothingIsFound) {
  kelm::testing::TempDir home;
  kelm::testing::TempDir steam;
  kelm::testing::ScopedEnv env;
  // Points the home lookup at an empty directory, so a Steam library on the machine running the
  // test cannot be found.
  env.set("HOME", home.path().string()).unset("XDG_DATA_HOME");
  kelm::input::config::Config config;
  config.steam_root_path = steam.path();

  const auto none = locate_game(config, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "could not locate the EU4 install; pass --game-path or set game_path.eu4 / the Steam path");

  config.game_path["eu4"] = home.path();
  // The directory is empty, so a configured path is accepted without an eu4.exe in it.
  EXPECT_EQ(locate_game(config, std::nullopt), home.path());
}

}  // namespace
}  // namespace kelm_runner
