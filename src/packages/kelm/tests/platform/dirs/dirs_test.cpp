/*
 * Checks how the config, cache, data and game directories are derived from environment variables.
 * Each test first calls clean_env for a known starting point and then sets only what it examines.
 * The KELM_ variables come before the XDG ones, which come before the defaults below the home
 * directory.
 */
#include "kelm/platform/dirs/dirs.h"

#include <gtest/gtest.h>

#include "testing/scoped_env.h"

namespace kelm::platform::dirs {
namespace {

using kelm::testing::ScopedEnv;

// Unsets the overrides the lookups consult, since a value from the environment of whoever runs the
// tests would change the expected paths.
void clean_env(ScopedEnv& env) {
  for (const char* v : {"KELM_CONFIG_DIR", "KELM_DATA_DIR", "KELM_CACHE_ROOT", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                        "XDG_DATA_HOME"})
    env.unset(v);
  env.set("HOME", "/home/tester");
}

TEST(Dirs, DefaultsBelowHome) {
  ScopedEnv env;
  clean_env(env);
  EXPECT_EQ(home_dir(), std::filesystem::path("/home/tester"));
  EXPECT_EQ(kelm_config_dir().value(), "/home/tester/.config/kelm");
  EXPECT_EQ(kelm_user_cache_dir(), std::filesystem::path("/home/tester/.cache/kelm"));
  EXPECT_EQ(kelm_data_dir(), "/home/tester/.local/share/kelm/data");
  EXPECT_EQ(eu4_user_dir(),
            std::filesystem::path("/home/tester/.local/share/Paradox Interactive/Europa Universalis IV"));
}

TEST(Dirs, XdgVariablesWhenAbsolute) {
  ScopedEnv env;
  clean_env(env);
  env.set("XDG_CONFIG_HOME", "/x/config").set("XDG_CACHE_HOME", "/x/cache").set("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(kelm_config_dir().value(), "/x/config/kelm");
  EXPECT_EQ(kelm_user_cache_dir(), std::filesystem::path("/x/cache/kelm"));
  // A relative XDG value is ignored.
  EXPECT_EQ(kelm_data_dir(), "/home/tester/.local/share/kelm/data");
}

TEST(Dirs, KelmOverridesAreVerbatim) {
  ScopedEnv env;
  clean_env(env);
  // Unlike the XDG values, these are taken even when relative or empty, and no "kelm" is appended:
  // "rel/conf" comes back unchanged.
  env.set("KELM_CONFIG_DIR", "rel/conf").set("KELM_DATA_DIR", "");
  EXPECT_EQ(kelm_config_dir().value(), "rel/conf");
  EXPECT_EQ(kelm_data_dir(), "");
  // Not valid UTF-8: counts as unset.
  env.set("KELM_CONFIG_DIR", "/bad\xff");
  EXPECT_EQ(kelm_config_dir().value(), "/home/tester/.config/kelm");
}

TEST(Dirs, EmptyHomeFallsBackToPasswd) {
  ScopedEnv env;
  clean_env(env);
  // An empty HOME counts as missing rather than as a path, which would otherwise put the config
  // directory at a relative ".config/kelm".
  env.set("HOME", "");
  // The account database of the test user normally knows a home; either way the
  // config dir follows it or reports the missing home in its fixed words.
  auto home = home_dir();
  auto conf = kelm_config_dir();
  if (home) {
    EXPECT_FALSE(home->empty());
    EXPECT_EQ(conf.value(), *home / ".config/kelm");
  } else {
    ASSERT_FALSE(conf);
    EXPECT_EQ(conf.error().display(), "failed to get $HOME directory");
  }
}

TEST(Dirs, SteamCandidatesInProbeOrder) {
  ScopedEnv env;
  clean_env(env);
  // Vector equality also compares positions, so moving a candidate fails the test even if the set
  // stays the same.
  const std::vector<std::filesystem::path> want = {
      "/home/tester/.steam/steam", "/home/tester/.steam/root", "/home/tester/.local/share/Steam",
      "/home/tester/.var/app/com.valvesoftware.Steam/.local/share/Steam"};
  EXPECT_EQ(steam_root_candidates(), want);
}

}  // namespace
}  // namespace kelm::platform::dirs
