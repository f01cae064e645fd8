// `config set` and `config show` on configurations held in temporary directories.
#include "kelm_cli/cli/handler/config/handle_config.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace kelm_cli::cli::handler::config {
namespace {

using kelm::testing::TempDir;

// Pairs what the handler returned with the text it printed, so a test can check that a failed
// command still wrote its confirmation, or that a refused one wrote nothing.
struct SetRun {
  CommandResult result;
  std::string out;
};

// Runs one `config set` against a private stream. `config` is taken by reference, so calls that
// share one object build on the same configuration, while `file` is where the handler saves it.
SetRun set(arg::KelmCliSetCommands command, dispatch::Config& config, const std::filesystem::path& file) {
  std::ostringstream out;
  CommandResult r = handle_set(arg::SetConfigArgs{std::move(command)}, config, file, out);
  return {std::move(r), out.str()};
}

// Expects success without stopping the test, and returns the text either way. A case that should
// fail has to call handle_show directly, as JsonRefusesAPathThatIsNotUtf8 does.
std::string show(const dispatch::Config& config, bool json) {
  std::ostringstream out;
  const CommandResult r = handle_show(config, json, out);
  EXPECT_TRUE(r.has_value());
  return out.str();
}

TEST(ConfigSet, EachSubcommandStoresItsPathAndSaves) {
  TempDir dir;
  const auto file = dir / "config.toml";
  const auto existing = dir.path() / "steam";
  // The folders must exist before the commands run, since a missing one is refused, and a game
  // folder also needs its `common` subfolder.
  std::filesystem::create_directories(existing);
  std::filesystem::create_directories(dir / "user");
  std::filesystem::create_directories(dir / "first/common");
  std::filesystem::create_directories(dir / "second/common");
  // One configuration goes through every call below, so the last save holds the Steam, Paradox
  // data and game paths together.
  dispatch::Config config;

  // The path is stored canonical.
  SetRun r = set(arg::SetSteamPath{{dir.path() / "steam/../steam"}}, config, file);
  ASSERT_TRUE(r.result.has_value()) << r.result.error().display();
  // The argument `<tmp>/steam/../steam` is reported as `<tmp>/steam`, so the message shows the
  // stored form and not the text that was typed.
  EXPECT_EQ(r.out, "set Steam path: " + existing.string() + "\n");
  r = set(arg::SetParadoxDataPath{{dir / "user"}}, config, file);
  EXPECT_EQ(r.out, "set Paradox data path: " + (dir / "user").string() + "\n");
  // Setting the same key twice replaces the value: after `first` and then `second`, the map
  // compared below holds the single entry eu4 -> second.
  r = set(arg::SetGamePath{{"eu4", dir / "first"}}, config, file);
  r = set(arg::SetGamePath{{"eu4", dir / "second"}}, config, file);
  EXPECT_EQ(r.out, "set game 'eu4' path: " + (dir / "second").string() + "\n");

  // Reading the file back shows that the values reached the disk and not just the object in
  // memory.
  auto saved = dispatch::Config::load_config(file);
  ASSERT_TRUE(saved.has_value()) << saved.error().display();
  EXPECT_EQ(saved->steam_root_path, existing);
  EXPECT_EQ(saved->paradox_data_path, dir / "user");
  EXPECT_EQ(saved->game_path, (std::map<std::string, std::filesystem::path>{{"eu4", dir / "second"}}));
}

TEST(ConfigSet, RefusesAPathThatIsNotTheFolderAsked) {
  TempDir dir;
  const auto file = dir / "config.toml";
  dir.write("a-file", "x");
  // With `events` but no `common`, this folder passes the existence and folder checks and is
  // refused for its contents.
  std::filesystem::create_directories(dir / "not-a-game/events");
  struct Case {
    arg::KelmCliSetCommands command;
    std::string message;
  };
  const std::string game = "; expected the EU4 game folder, the one holding common, events and map";
  const std::vector<Case> cases = {
      {arg::SetGamePath{{"eu4", dir / "no/such"}}, (dir / "no/such").string() + " does not exist" + game},
      {arg::SetGamePath{{"eu4", dir / "a-file"}}, (dir / "a-file").string() + " is not a folder" + game},
      {arg::SetGamePath{{"eu4", dir / "not-a-game"}}, (dir / "not-a-game").string() + " has no common folder" + game},
      {arg::SetSteamPath{{dir / "no/such"}},
       (dir / "no/such").string() + " does not exist; expected the Steam installation folder"},
      {arg::SetParadoxDataPath{{dir / "a-file"}},
       (dir / "a-file").string() +
           " is not a folder; expected the game's user folder, the one holding dlc_load.json and mod"},
  };
  // Each case starts from a fresh configuration but shares `file`, so the last check also shows
  // that no earlier case saved anything.
  for (const Case& c : cases) {
    dispatch::Config config;
    const SetRun r = set(c.command, config, file);
    ASSERT_FALSE(r.result.has_value()) << c.message;
    EXPECT_EQ(r.result.error().display(), "not set: " + c.message);
    // A refusal comes before the confirmation line, so the stream stays empty.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST(ConfigSet, AFailedSaveEndsTheCommandWithItsError) {
  TempDir dir;
  // A regular file stands where the save needs a directory, so `blocker/config.toml` cannot be
  // created. The Steam path itself is valid, which leaves the save as the step that fails.
  dir.write("blocker", "not a directory");
  dispatch::Config config;
  const SetRun r = set(arg::SetSteamPath{{dir.path()}}, config, dir / "blocker/config.toml");
  ASSERT_FALSE(r.result.has_value());
  EXPECT_FALSE(r.result.error().display().empty());
  // The confirmation is printed before the save, so it appears even though the command ends with
  // an error.
  EXPECT_EQ(r.out, "set Steam path: " + dir.path().string() + "\n");
}

TEST(ConfigSet, AFailedSaveLeavesTheFileAsItWas) {
  // Permission bits do not stop root, so the save would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDir dir;
  // Only the directory is made read-only and the file keeps its own mode. The expected failure
  // therefore relies on the save needing to create or replace an entry in the directory, not on
  // opening the file for writing. The mode is restored before the checks so that the temporary
  // directory can be removed.
  const auto file = dir.write("ro/config.toml", "extra_ignore_patterns = []\n");
  ::chmod((dir / "ro").c_str(), 0555);
  dispatch::Config config;
  const SetRun r = set(arg::SetSteamPath{{dir.path()}}, config, file);
  ::chmod((dir / "ro").c_str(), 0755);
  EXPECT_FALSE(r.result.has_value());
  EXPECT_EQ(r.out, "set Steam path: " + dir.path().string() + "\n");
  EXPECT_EQ(kelm::testing::slurp(file), "extra_ignore_patterns = []\n");
}

TEST(ConfigSet, DebugTextOfTheArguments) {
  // Quotes inside a path are escaped with a backslash: `/a "b"` appears as `"/a \"b\""`.
  EXPECT_EQ(set_args_debug_text(arg::SetConfigArgs{arg::SetGamePath{{"eu4", "/a \"b\""}}}),
            "SetConfigArgs { command: GamePath(GamePathArgs { game_name: \"eu4\", path: \"/a \\\"b\\\"\" }) }");
  EXPECT_EQ(set_args_debug_text(arg::SetConfigArgs{arg::SetSteamPath{{"/s"}}}),
            "SetConfigArgs { command: SteamPath(PathArgs { path: \"/s\" }) }");
}

TEST(ConfigShow, FreshConfiguration) {
  const dispatch::Config fresh;
  EXPECT_EQ(show(fresh, false),
            "current configuration:\n  steam_root_path: <unset>\n  paradox_data_path: <unset>\n  game_path: <empty>\n");
  // The JSON form writes unset paths as null and keeps empty containers, and it lists
  // extra_ignore_patterns, which the text form leaves out.
  EXPECT_EQ(show(fresh, true),
            "{\n  \"steam_root_path\": null,\n  \"paradox_data_path\": null,\n  \"game_path\": {},\n"
            "  \"extra_ignore_patterns\": []\n}\n");
}

TEST(ConfigShow, FilledConfiguration) {
  dispatch::Config config;
  config.steam_root_path = "/steam";
  // The games are given as eu4, ck2 but printed as ck2, eu4, because the map keeps its keys
  // sorted.
  config.game_path = {{"eu4", "/games/eu4"}, {"ck2", "/games/ck2"}};
  config.extra_ignore_patterns = {"*.bak"};
  EXPECT_EQ(show(config, false), "current configuration:\n  steam_root_path: /steam\n  paradox_data_path: <unset>\n"
                                 "  game_path:\n    ck2: /games/ck2\n    eu4: /games/eu4\n");
  EXPECT_EQ(show(config, true),
            "{\n  \"steam_root_path\": \"/steam\",\n  \"paradox_data_path\": null,\n  \"game_path\": {\n"
            "    \"ck2\": \"/games/ck2\",\n    \"eu4\": \"/games/eu4\"\n  },\n  \"extra_ignore_patterns\": [\n"
            "    \"*.bak\"\n  ]\n}\n");
}

TEST(ConfigShow, JsonRefusesAPathThatIsNotUtf8) {
  dispatch::Config config;
  // The byte 0xff cannot occur in valid UTF-8, so this path has no JSON string form.
  config.game_path["eu4"] = std::string("/games/\xff");
  std::ostringstream out;
  const CommandResult r = handle_show(config, true, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "path contains invalid UTF-8 characters");
  // Nothing is written on failure, so a reader of the output does not get half a document.
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace kelm_cli::cli::handler::config
