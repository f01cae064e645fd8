/*
 * Checks where the configuration directory is resolved, how loading behaves with and without
 * writing to disk, and which findings validation reports. The load tests build a SteamFixture,
 * make its directory the home and then run the real lookup, so the resolved directory and the
 * discovered Steam root both come from the fixture's tree. File text is compared byte for byte
 * around the loads, which shows whether a load rewrote it. Validation reads no configuration file:
 * it runs on Config values filled in by hand and tests their paths against the disk.
 */
#include "kelm/input/config/config_loading.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

#include <fstream>
#include <sstream>

#include "kelm/input/config/config_dir.h"
#include "testing/scoped_env.h"
#include "testing/steam_fixture.h"

namespace kelm::input::config {
namespace {

using kelm::testing::SteamFixture;
namespace stdfs = std::filesystem;

TEST(ConfigDir, OverrideOrBelowHome) {
  SteamFixture fx;
  auto env = fx.use_as_home();
  EXPECT_EQ(get_config_dir_path().value(), fx.home() / ".config/kelm");
  // The override replaces the whole path: a relative value comes back as given, neither made
  // absolute nor extended with a kelm component.
  env->set("KELM_CONFIG_DIR", "rel/dir");
  EXPECT_EQ(get_config_dir_path().value(), stdfs::path("rel/dir"));
  env->set("KELM_CONFIG_DIR", "");
  EXPECT_EQ(get_config_dir_path().value(), stdfs::path(""));
}

TEST(LoadOrInitConfig, FirstLoadCreatesDirectoryAndEmptyFile) {
  SteamFixture fx;
  stdfs::remove_all(fx.steam_root());  // no Steam: nothing is written into the file
  auto env = fx.use_as_home();
  auto loaded = load_or_init_config();
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->path, fx.home() / ".config/kelm/config.toml");
  // With the Steam tree removed, discovery has nothing to fill in, so the record stays equal to a
  // default one.
  EXPECT_EQ(loaded->config, Config{});
  EXPECT_TRUE(stdfs::is_regular_file(loaded->path));
  EXPECT_EQ(kelm::testing::slurp(loaded->path), "");
}

TEST(LoadOrInitConfig, FoundSteamRootIsSavedOnce) {
  SteamFixture fx;
  auto env = fx.use_as_home();
  env->set("KELM_CONFIG_DIR", (fx.home() / "cfg/nested").string());
  auto first = load_or_init_config();
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->config.steam_root_path, fx.steam_root());
  const std::string saved = kelm::testing::slurp(first->path);
  EXPECT_NE(saved.find("steam_root_path"), std::string::npos) << saved;
  // The list is written although nothing set it, because to_toml_string leaves out unset paths but
  // keeps an empty pattern list.
  EXPECT_NE(saved.find("extra_ignore_patterns = []"), std::string::npos) << saved;

  // Read before the second load, since comparing the text alone would miss a rewrite with
  // identical bytes. The second load finds the root already in the file and has nothing to save.
  const auto before = stdfs::last_write_time(first->path);
  auto second = load_or_init_config();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->config, first->config);
  EXPECT_EQ(kelm::testing::slurp(second->path), saved);
  EXPECT_EQ(stdfs::last_write_time(second->path), before);
}

TEST(LoadOrInitConfig, ConfiguredSteamRootIsKeptAndBadFilesStop) {
  SteamFixture fx;
  auto env = fx.use_as_home();
  // The fixture still holds a Steam root that discovery could find, so getting /elsewhere back
  // shows that a configured value wins over a discovered one.
  const auto file = SteamFixture::write(fx.home() / ".config/kelm/config.toml", "steam_root_path = \"/elsewhere\"\n");
  auto loaded = load_or_init_config();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->config.steam_root_path, stdfs::path("/elsewhere"));
  // A save would have added an extra_ignore_patterns line, so unchanged text means that the load
  // did not write.
  EXPECT_EQ(kelm::testing::slurp(file), "steam_root_path = \"/elsewhere\"\n");

  // The leading comment pushes the integer to the second line, which is the position the message
  // has to name below.
  SteamFixture::write(file, "# settings\nsteam_root_path = 5\n");
  auto bad = load_or_init_config();
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with(file.string() + ": ")) << bad.error().display();
  EXPECT_NE(bad.error().display().find("line 2"), std::string::npos) << bad.error().display();
  // Both loaders report a broken file with the same text, including the path prefix.
  EXPECT_EQ(load_config_read_only().error().display(), bad.error().display());
}

TEST(LoadConfigReadOnly, CreatesNothing) {
  SteamFixture fx;
  auto env = fx.use_as_home();
  auto config = load_config_read_only();
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->steam_root_path, fx.steam_root());  // in memory only
  EXPECT_FALSE(stdfs::exists(fx.home() / ".config"));

  const auto file = SteamFixture::write(fx.home() / ".config/kelm/config.toml", "extra_ignore_patterns = ['*.bak']\n");
  config = load_config_read_only();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->extra_ignore_patterns, std::vector<std::string>{"*.bak"});
  // Single quotes survive because nothing was saved; the serialiser would have written the pattern
  // in double quotes.
  EXPECT_EQ(kelm::testing::slurp(file), "extra_ignore_patterns = ['*.bak']\n");
}

TEST(LoadConfig, NoHome) {
  kelm::testing::ScopedEnv env;
  // KELM_CONFIG_DIR must be cleared as well, because it takes precedence over the home directory
  // and the lookup would succeed without consulting it.
  env.unset("KELM_CONFIG_DIR").unset("XDG_CONFIG_HOME").set("HOME", "");
  // Without HOME the account's home directory still counts; only check the text when none is found.
  if (auto dir = get_config_dir_path(); !dir) {
    EXPECT_EQ(dir.error().display(), "failed to get $HOME directory");
  }
}

TEST(ConfigValidate, Findings) {
  using Level = ConfigValidationLevel;
  SteamFixture fx;
  // An unset path is a warning, whereas a path that is set but missing is an error, as the second
  // half shows. Comparing whole vectors also fixes the order of the findings.
  const auto defaults = Config{}.validate();
  EXPECT_EQ(defaults, (std::vector<ConfigValidationIssue>{
                          {"steam_root_path", "Steam path is not set; automatic Workshop mod discovery may fail", Level::Warn},
                          {"paradox_data_path", "Paradox data directory is not set; local mod resolution may fail", Level::Warn},
                          {"game_path", "no game install paths are configured", Level::Warn},
                      }));

  Config config;
  config.steam_root_path = fx.steam_root();
  config.paradox_data_path = fx.home() / "absent";
  config.game_path["eu4"] = SteamFixture::write(fx.home() / "a-file", "x");  // reachable, but not a game folder
  config.game_path["hoi4"] = fx.home();                                       // other games: reachable is enough
  config.game_path["ck3"] = fx.home() / "nowhere";
  const auto h = fx.home().string();
  // Game findings follow the sorted keys, not the order of assignment: eu4, hoi4, ck3 went in, and
  // ck3, eu4, hoi4 come out. Both eu4 and hoi4 exist on disk, but eu4 gets the stricter folder
  // check and fails it.
  EXPECT_EQ(config.validate(),
            (std::vector<ConfigValidationIssue>{
                {"steam_root_path", "Steam path is available: " + fx.steam_root().string(), Level::Ok},
                {"paradox_data_path", "Paradox data directory does not exist: " + h + "/absent", Level::Error},
                {"game_path.ck3", "game ck3 path does not exist: " + h + "/nowhere", Level::Error},
                {"game_path.eu4",
                 "game eu4 path is not a game folder: " + h +
                     "/a-file; expected the EU4 game folder, the one holding common, events and map",
                 Level::Error},
                {"game_path.hoi4", "game hoi4 path is available: " + h, Level::Ok},
            }));
  EXPECT_EQ(level_text(Level::Warn), "WARN");
}

}  // namespace
}  // namespace kelm::input::config
