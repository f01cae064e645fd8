/*
 * Builds small Steam directory trees in a temporary directory and checks opening a root, listing
 * its libraries, finding an app and picking a root among candidates. The shared fixture writes the
 * library list and one app manifest; tests then overwrite or remove these files and ask again.
 * That works with an already opened root because listing and lookup read the files at the time of
 * the call.
 */
#include "kelm/platform/steam/steam.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace kelm::platform::steam {
namespace {

using kelm::testing::TempDir;

// The same number is written out in the manifest file names and in an expected message below, so
// they must change together.
constexpr std::uint32_t kGame = 236850;

std::string app_manifest(std::uint32_t id, std::string_view dir) {
  // Doubled braces are how fmt writes one literal brace.
  return fmt::format("\"AppState\"\n{{\n\t\"appid\"\t\t\"{}\"\n\t\"name\"\t\t\"Europa Universalis IV\"\n"
                     "\t\"installdir\"\t\t\"{}\"\n}}\n",
                     id, dir);
}

// A Steam root with a second library that holds the game.
struct SteamTree {
  // Must stay the first member: root and lib2 are built from it, and members are initialised in
  // order of declaration.
  TempDir dir;
  std::filesystem::path root = dir / "Steam";
  std::filesystem::path lib2 = dir / "Games/SteamLibrary";
  SteamTree() {
    std::filesystem::create_directories(root / "steamapps");
    std::filesystem::create_directories(lib2 / "steamapps/common/Europa Universalis IV");
    // The list names the root as 0 and lib2 as 1, and contentstatsid must not be taken for a
    // library. The lib2 entry has no apps block, so the game has to be found without one.
    dir.write("Steam/steamapps/libraryfolders.vdf",
              fmt::format("\"libraryfolders\"\n{{\n\t\"contentstatsid\"\t\t\"-1\"\n"
                          "\t\"0\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t\t\"apps\" {{ \"228980\" \"1\" }}\n\t}}\n"
                          "\t\"1\"\n\t{{\n\t\t\"path\"\t\t\"{}\"\n\t}}\n}}\n",
                          root.string(), lib2.string()));
    dir.write("Games/SteamLibrary/steamapps/appmanifest_236850.acf", app_manifest(kGame, "Europa Universalis IV"));
  }
};

TEST(SteamRoot, ListsLibrariesAndFindsApps) {
  SteamTree t;
  auto root = SteamRoot::open(t.root);
  ASSERT_TRUE(root) << root.error().display();
  auto libs = root->library_folders();
  ASSERT_TRUE(libs) << libs.error().display();
  EXPECT_EQ(*libs, (std::vector<std::filesystem::path>{t.root, t.lib2}));

  auto app = root->find_app(kGame);
  ASSERT_TRUE(app) << app.error().display();
  ASSERT_TRUE(app->has_value());
  EXPECT_EQ((*app)->library, t.lib2);
  EXPECT_EQ((*app)->name, "Europa Universalis IV");
  EXPECT_EQ((*app)->install_path(), t.lib2 / "steamapps/common/Europa Universalis IV");

  // Not installed is a successful lookup with an empty optional, which keeps it apart from the
  // errors that broken files give.
  auto absent = root->find_app(42);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(SteamRoot, OldLibraryListFormatAndMissingList) {
  SteamTree t;
  // In this format a number maps straight to a path. TimeNextStatsReport also holds a string, so
  // the key decides what counts as a library.
  t.dir.write("Steam/steamapps/libraryfolders.vdf",
              fmt::format("\"LibraryFolders\"\n{{\n\t\"TimeNextStatsReport\"\t\"1\"\n\t\"1\"\t\"{}\"\n}}\n",
                          t.lib2.string()));
  auto root = SteamRoot::open(t.root);
  EXPECT_EQ(root->library_folders().value(), (std::vector<std::filesystem::path>{t.lib2}));
  // The root is searched last even when the list leaves it out.
  t.dir.write("Steam/steamapps/appmanifest_42.acf", app_manifest(42, "Other"));
  EXPECT_EQ(root->find_app(42).value()->library, t.root);

  std::filesystem::remove(t.root / "steamapps/libraryfolders.vdf");
  EXPECT_EQ(root->library_folders().value(), (std::vector<std::filesystem::path>{t.root}));
}

TEST(SteamRoot, BadInputsAreErrorsWithPlaces) {
  SteamTree t;
  EXPECT_EQ(SteamRoot::open(t.dir / "nowhere").error().display(), (t.dir / "nowhere").string() + " is not a directory");
  EXPECT_EQ(SteamRoot::open(t.lib2 / "steamapps/common").error().display(),
            (t.lib2 / "steamapps/common").string() + " is not a Steam installation (no steamapps directory)");

  auto root = SteamRoot::open(t.root).value();
  t.dir.write("Steam/steamapps/libraryfolders.vdf", "\"libraryfolders\" {\n \"0\" { \"path\" \"/x\"\n");
  auto broken = root.library_folders();
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().display().find("libraryfolders.vdf:3:1: unexpected end of input"), std::string::npos);
  EXPECT_FALSE(root.find_app(kGame));

  t.dir.write("Steam/steamapps/libraryfolders.vdf",
              fmt::format("libraryfolders {{ 0 {{ path \"{}\" }} 1 {{ path \"{}\" }} }}", t.root.string(),
                          t.lib2.string()));
  for (const auto& [content, reason] : std::vector<std::pair<std::string, std::string>>{
           {app_manifest(kGame, "../../../etc"), "invalid installdir \"../../../etc\""},
           {"AppState { appid 236850 }", "missing \"installdir\""},
           {"AppState { appid x installdir y }", "invalid appid \"x\""},
           {app_manifest(99, "Europa Universalis IV"), "records app 99, expected 236850"},
       }) {
    // Each round replaces the one manifest; the file name still says 236850, which is why a
    // manifest recording app 99 is refused.
    t.dir.write("Games/SteamLibrary/steamapps/appmanifest_236850.acf", content);
    auto app = root.find_app(kGame);
    ASSERT_FALSE(app) << content;
    EXPECT_NE(app.error().display().find(reason), std::string::npos) << app.error().display();
  }
}

TEST(LocateSteam, FirstRootAmongCandidatesWithLinksResolved) {
  SteamTree t;
  std::filesystem::create_directories(t.dir / "home/.steam");
  std::filesystem::create_directory_symlink(t.root, t.dir / "home/.steam/steam");
  // lib2 also has a steamapps directory, so its place at the end tests that the first match wins.
  auto found = locate_steam_in({t.dir / "missing", t.dir / "home/.steam/steam", t.lib2});
  ASSERT_TRUE(found) << found.error().display();
  // canonical also resolves links in the temporary directory's own path.
  EXPECT_EQ(found->path(), std::filesystem::canonical(t.root));

  auto none = locate_steam_in({t.dir / "a", t.dir / "b"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(),
            "no Steam installation found (looked in: " + (t.dir / "a").string() + ", " + (t.dir / "b").string() + ")");
}

}  // namespace
}  // namespace kelm::platform::steam
