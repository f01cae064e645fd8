/*
 * Checks how the EU4 install directory is found and how its version is read from the files there.
 * The location tests turn a Config into a search with game_root_search and pass that to
 * resolve_game_root, or to resolve_game_root_and_version, which adds the version and the
 * user-facing errors. The version tests call detect_game_version directly on small directory
 * trees. Every path lives in a temporary directory, so no real game or Steam installation is
 * needed.
 */
#include "kelm/game/eu4/base/snapshot/game_root.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kelm/input/config/game_root_search.h"
#include "testing/temp_dir.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

using kelm::testing::TempDir;

// A Steam root whose only library holds EU4 under steamapps/common.
struct SteamFixture {
  // Declaration order matters: root is built from dir and game from root, and members are
  // initialized in that order.
  TempDir dir;
  std::filesystem::path root = dir / "Steam";
  std::filesystem::path game = root / "steamapps/common/Europa Universalis IV";
  explicit SteamFixture(bool install_game = true) {
    std::filesystem::create_directories(root / "steamapps");
    // The manifest is written even when the game directory is not, which gives a Steam library
    // that lists the app while its installdir is absent from disk.
    dir.write("Steam/steamapps/appmanifest_236850.acf",
              "\"AppState\"\n{\n\t\"appid\"\t\t\"236850\"\n\t\"installdir\"\t\t\"Europa Universalis IV\"\n}\n");
    if (install_game) std::filesystem::create_directories(game);
  }
};

TEST(GameRoot, ConfiguredPathWinsWhenItExists) {
  SteamFixture steam;
  TempDir configured;
  input::config::Config settings;
  // Both this directory and the Steam one exist, so the result shows which candidate is tried
  // first.
  settings.game_path["eu4"] = configured.path().string();
  settings.steam_root_path = steam.root;
  EXPECT_EQ(resolve_game_root(input::config::game_root_search(settings)), configured.path());
}

TEST(GameRoot, MissingConfiguredPathFallsBackToSteam) {
  SteamFixture steam;
  input::config::Config settings;
  // This path is never created, so the configured candidate fails and the Steam one has to answer.
  settings.game_path["eu4"] = (steam.dir / "gone").string();
  settings.steam_root_path = steam.root;
  EXPECT_EQ(resolve_game_root(input::config::game_root_search(settings)), steam.game);

  // The directory under the wrong-case key does exist; if "EU4" were accepted, the result would be
  // steam.dir and not steam.game.
  settings.game_path = {{"EU4", steam.dir.path().string()}};  // keys are case-sensitive
  EXPECT_EQ(resolve_game_root(input::config::game_root_search(settings)), steam.game);

  settings.game_path = {{"eu4", steam.game.string()}};  // the same path twice is one candidate
  EXPECT_EQ(resolve_game_root(input::config::game_root_search(settings)), steam.game);
}

TEST(GameRoot, SteamFailuresAreSilent) {
  SteamFixture not_installed(/*install_game=*/false);
  TempDir empty;
  // The three roots fail at different depths: a manifest whose game directory is absent, a root
  // without steamapps, and a root that does not exist. Each one must end as nullopt, not as an
  // error.
  for (const auto& steam_root : {not_installed.root, empty.path(), empty / "missing"}) {
    input::config::Config settings;
    settings.steam_root_path = steam_root;
    EXPECT_EQ(resolve_game_root(input::config::game_root_search(settings)), std::nullopt) << steam_root;
  }
  // The direct lookup does report the reason that resolve_game_root leaves out.
  auto missing = steam_app_install_dir(not_installed.root, kSteamAppId);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("does not exist"), std::string::npos) << missing.error();
}

TEST(GameRoot, NothingConfiguredFailsWithTheLocateMessage) {
  auto r = resolve_game_root_and_version(input::config::game_root_search(input::config::Config{}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "failed to locate eu4 base game directory; configure game_path.eu4 or the Steam path, or use "
            "--no-game-base");
}

TEST(GameRoot, RootWithoutVersionFilesFailsWithTheDetectMessage) {
  TempDir root;
  input::config::Config settings;
  settings.game_path["eu4"] = root.path().string();
  auto r = resolve_game_root_and_version(input::config::game_root_search(settings));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), fmt::format("failed to detect eu4 version; make sure launcher-settings.json or version.txt "
                                   "exists under {}",
                                   root.path().string()));
  // The settings stay the same; adding this one file turns the failure into a success, and its
  // line feed is not part of the version.
  root.write("version.txt", "1.36.2\n");
  auto ok = resolve_game_root_and_version(input::config::game_root_search(settings));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->first, root.path());
  EXPECT_EQ(ok->second, "1.36.2");
}

TEST(GameVersion, CandidateFilesInOrder) {
  struct File {
    std::string_view path;
    std::string_view content;
  };
  struct Case {
    std::string_view name;
    std::vector<File> files;
    // Empty when no version may be detected, even if a later candidate file holds a usable one.
    std::optional<std::string> version;
  };
  // Two outcomes are easy to confuse. A readable file without a usable string, such as a numeric
  // rawVersion or the array [1], passes the search to the next file. Content that cannot be
  // parsed, such as "{not json" or the byte 0xFF, ends it, so the 1.36.2 in version.txt is not
  // returned.
  const std::vector<Case> cases = {
      {"blank rawVersion, then version",
       {{"launcher-settings.json", R"({"rawVersion": "  ", "version": "1.37.5.0"})"}},
       "1.37.5.0"},
      {"numeric keys pass to the next file",
       {{"launcher-settings.json", R"({"rawVersion": 1, "version": null})"}, {"version.txt", "1.36.2"}},
       "1.36.2"},
      {"invalid JSON stops the search",
       {{"launcher-settings.json", "{not json"}, {"version.txt", "1.36.2"}},
       std::nullopt},
      {"JSON that is not an object passes on", {{"launcher-settings.json", "[1]"}, {"version.txt", "1.3"}}, "1.3"},
      {"launcher directory, trimmed",
       {{"launcher/launcher-settings.json", R"({"gameVersion": " 1.36.2 "})"}},
       "1.36.2"},
      {"first line of version.txt", {{"version.txt", "1.37.5\r\nmore\n"}}, "1.37.5"},
      {"version.txt starting with a line feed", {{"version.txt", "\n1.37.5\n"}}, std::nullopt},
      {"version.txt without line feed", {{"version.txt", "  1.37.5 "}}, "1.37.5"},
      {"empty version.txt", {{"version.txt", ""}}, std::nullopt},
      {"invalid UTF-8 stops", {{"launcher-settings.json", "\xFF"}, {"version.txt", "1.3"}}, std::nullopt},
      {"rawVersion kept unchanged inside", {{"launcher-settings.json", R"({"rawVersion": "v1.36.2 Cartographer"})"}},
       "v1.36.2 Cartographer"},
      {"no files", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps files of an earlier case from being found as candidates.
    TempDir root;
    for (const auto& f : c.files) root.write(f.path, f.content);
    EXPECT_EQ(detect_game_version(root.path()), c.version) << c.name;
  }
}

TEST(GameVersion, DirectoryNamedLikeACandidateIsSkipped) {
  TempDir root;
  // The name matches the first candidate but cannot be read as a file. It must count as absent and
  // not stop the search the way invalid JSON does.
  std::filesystem::create_directories(root / "launcher-settings.json");
  root.write("version.txt", "1.36.2");
  EXPECT_EQ(detect_game_version(root.path()), "1.36.2");
}

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot
