/*
 * Covers the TOML form of Config in both directions: reading text or a file into a record, and
 * writing a record back to text or over an existing file. Reading ignores unknown keys but refuses
 * declared keys of the wrong type with a positioned message. Writing has a fixed layout that reads
 * back to an equal record. The save tests then look at the disk itself, for a symlinked target and
 * for a write that fails part-way.
 */
#include "kelm/input/config/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace kelm::input::config {
namespace {

TEST(UserConfig, BlankOrUnknownKeysGiveTheUnsetRecord) {
  kelm::testing::TempDir dir;
  // Each text is valid TOML without a declared key; steam_path, for instance, is not
  // steam_root_path. Tables, arrays of tables, dates and nested inline tables must therefore parse
  // and then be ignored.
  for (const char* text : {"", "  \n\t\n", "# only a comment\n",
                           "steam_path = '/s'\n[other]\nx = 1\n[[list]]\na = 1\n[[list]]\nb = 2\n",
                           "when = 1979-05-27T07:32:00Z\nnested = { a = { b = [1, 2] } }\n"}) {
    const auto path = dir.write("config.toml", text);
    const auto config = Config::load_config(path);
    ASSERT_TRUE(config) << text << ": " << config.error().display();
    EXPECT_EQ(*config, Config{}) << text;
  }
}

TEST(UserConfig, ReadsEveryKey) {
  // Values are stored as written: the relative path is not resolved and '[' is not compiled as a
  // pattern. A bad pattern surfaces later, when FileFilter::create refuses its unclosed class.
  const auto config = Config::from_toml_str(
      "steam_root_path = '/steam'\nparadox_data_path = 'rel/data'\nextra_ignore_patterns = ['*.bak', '[']\n"
      "[game_path]\neu4 = '/games/eu4'\nck3 = '/games/ck3'\n");
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->steam_root_path, std::filesystem::path("/steam"));
  EXPECT_EQ(config->paradox_data_path, std::filesystem::path("rel/data"));
  EXPECT_EQ(config->game_path.at("ck3"), std::filesystem::path("/games/ck3"));
  EXPECT_EQ(config->extra_ignore_patterns, (std::vector<std::string>{"*.bak", "["}));
}

TEST(UserConfig, RefusesDeclaredKeysOfTheWrongType) {
  kelm::testing::TempDir dir;
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"# settings\ngame_path = '/games/eu4'\n", "invalid type: string \"/games/eu4\", expected a map"},
      {"steam_root_path = 5\n", "invalid type: integer `5`, expected a string"},
      {"extra_ignore_patterns = ['a', 1]\n", "invalid type: integer `1`, expected a string"},
      {"[game_path]\neu4 = true\n", "invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto config = Config::load_config(dir.write("config.toml", c.text));
    ASSERT_FALSE(config) << c.text;
    // Badly typed content has a different kind from a failed read, so callers can tell a broken
    // file from a missing one.
    EXPECT_EQ(config.error().kind(), platform::fs::IoError::Kind::Other);
    // Just the end is compared, because the message opens with the position of the offending
    // value.
    EXPECT_TRUE(config.error().display().ends_with(c.message)) << config.error().display();
  }
  const auto line = Config::load_config(dir.write("config.toml", cases[0].text));
  EXPECT_TRUE(line.error().display().starts_with("TOML parse error at line 2, column 13")) << line.error().display();
}

TEST(UserConfig, MissingFileIsTheReadError) {
  kelm::testing::TempDir dir;
  const auto config = Config::load_config(dir / "config.toml");
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().not_found());
}

TEST(UserConfig, WritesInFixedOrderAndReadsBack) {
  Config config;
  config.paradox_data_path = "/data \"quoted\"";
  config.steam_root_path = "/steam";
  config.game_path = {{"eu4", "/g/eu4"}, {"a b", "/g/other"}};
  config.extra_ignore_patterns = {"*.tmp"};
  const auto text = config.to_toml_string();
  ASSERT_TRUE(text);
  // The order is fixed whatever the order of assignment above. The table has to come last, since a
  // key written after its header would belong to game_path. Inside it the keys are sorted, and \"a
  // b\" is quoted because a bare TOML key cannot hold a space.
  EXPECT_EQ(*text,
            "steam_root_path = \"/steam\"\n"
            "paradox_data_path = \"/data \\\"quoted\\\"\"\n"
            "extra_ignore_patterns = [\"*.tmp\"]\n"
            "\n[game_path]\n"
            "\"a b\" = \"/g/other\"\n"
            "eu4 = \"/g/eu4\"\n");
  EXPECT_EQ(Config::from_toml_str(*text).value(), config);
  EXPECT_EQ(Config{}.to_toml_string().value(), "extra_ignore_patterns = []\n");
  Config bad;
  // The literal is split because a hex escape takes as many hex digits as follow, and the e and a
  // of \"eam\" would be read as part of it. The byte 0xff cannot occur in UTF-8.
  bad.steam_root_path = std::filesystem::path(std::string("/st\xff" "eam"));
  ASSERT_FALSE(bad.to_toml_string());
  EXPECT_EQ(bad.to_toml_string().error().display(), "path contains invalid UTF-8 characters");
}

TEST(UserConfig, SaveReplacesTheFileALinkNames) {
  kelm::testing::TempDir dir;
  const auto real = dir.write("elsewhere/config.toml", "steam_root_path = '/old'\n");
  ::chmod(real.c_str(), 0600);
  const auto link = dir / "config.toml";
  std::filesystem::create_symlink(real, link);
  Config config;
  config.steam_root_path = "/new";
  // Saving through the link has to reach its target; replacing the path as given would turn the
  // link into a plain file and leave the real one old.
  ASSERT_TRUE(config.save_config(link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Config::load_config(real).value().steam_root_path, std::filesystem::path("/new"));
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits. The mode set before the save must survive the replacement.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserConfig, FailingSaveLeavesTheOldFile) {
  kelm::testing::TempDir dir;
  const std::string old_text = "# mine\nsteam_root_path = '/old'\nextra = 1\n";
  const auto path = dir.write("config.toml", old_text);
  Config config;
  config.steam_root_path = "/a/much/longer/steam/root/than/the/file/size/limit/allows";
  // A file-size limit stands in for a full disk: the write fails part-way.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process; when it is ignored, the write past the limit returns an
  // error that save_config can report.
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Sixteen bytes do not even hold \"steam_root_path = \", which is 18 long. Lowering just the
  // soft limit lets the process raise it again afterwards.
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked after the limit and handler are restored, because a failing
  // ASSERT returns at once and would leave both in place for later tests.
  const auto saved_result = config.save_config(path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(saved_result);
  EXPECT_EQ(kelm::testing::slurp(path), old_text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left behind";
}

}  // namespace
}  // namespace kelm::input::config
