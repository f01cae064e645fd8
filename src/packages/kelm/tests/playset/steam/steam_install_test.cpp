/*
 * Checks how Steam libraries are listed, how an app is found in them, and how the Steam root
 * itself is discovered. Each test lays out real directories and manifests, then asks again after
 * changing them. Listing libraries tolerates bad input and falls back to the given root, while
 * locating an app reports each failure as text.
 */
#include "kelm/playset/steam/steam_install.h"

#include <gtest/gtest.h>

#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::playset::steam {
namespace {

using kelm::testing::kEu4AppId;
using kelm::testing::SteamFixture;

TEST(SteamLibraryPaths, RootAppendedOnceAfterListedLibraries) {
  SteamFixture steam;
  const auto second = steam.add_library("SteamLibrary");
  // The list names the root first: it keeps that place and is not appended again.
  EXPECT_EQ(steam_library_paths(steam.steam_root()), (std::vector<std::filesystem::path>{steam.steam_root(), second}));
  // Given with a trailing separator, the root still matches the listed one.
  EXPECT_EQ(steam_library_paths(steam.steam_root() / "").size(), 2u);

  // A list that leaves the root out gets it at the end.
  SteamFixture::write(steam.steam_root() / "steamapps/libraryfolders.vdf",
                      "\"libraryfolders\"\n{\n\t\"0\" { \"path\" \"" + second.string() + "\" }\n}\n");
  // The order is now the reverse of the first check: listed libraries keep their order and the
  // root follows.
  EXPECT_EQ(steam_library_paths(steam.steam_root()), (std::vector<std::filesystem::path>{second, steam.steam_root()}));

  // An unreadable list gives just the root.
  SteamFixture::write(steam.steam_root() / "steamapps/libraryfolders.vdf", "\"libraryfolders\" {");
  // The unclosed brace makes the list unparsable, and this function gives no sign of it. Callers
  // that must know have to read the list another way.
  EXPECT_EQ(steam_library_paths(steam.steam_root()), (std::vector<std::filesystem::path>{steam.steam_root()}));
}

TEST(SteamLibraryPaths, NotASteamRootGivesItself) {
  // The empty directory has no `steamapps`, yet it comes back as given; the root is not validated
  // here.
  kelm::testing::TempDir dir;
  EXPECT_EQ(steam_library_paths(dir.path()), (std::vector<std::filesystem::path>{dir.path()}));
}

TEST(LocateSteamApp, FindsTheGameInASecondLibrary) {
  SteamFixture steam;
  const auto second = steam.add_library("SteamLibrary");
  const auto game = steam.install_game(second);
  // The search starts from the root although the game is elsewhere, so the result carries the
  // library and the root separately.
  auto found = locate_steam_app_from_root(steam.steam_root(), kEu4AppId);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->app_dir, game);
  EXPECT_EQ(found->library_path, second);
  EXPECT_EQ(found->steam_root, steam.steam_root());
  EXPECT_EQ(found->app_id, kEu4AppId);
}

TEST(LocateSteamApp, Failures) {
  SteamFixture steam;
  kelm::testing::TempDir other;
  auto not_root = locate_steam_app_from_root(other.path(), kEu4AppId);
  ASSERT_FALSE(not_root);
  EXPECT_EQ(not_root.error(), "invalid Steam root " + other.path().string() + ": " + other.path().string() +
                                  " is not a Steam installation (no steamapps directory)");

  // The root is valid now but has no manifest for the app, which is the next stage of the lookup.
  EXPECT_EQ(locate_steam_app_from_root(steam.steam_root(), kEu4AppId).error(), "Steam app 236850 is not installed");

  const auto game = steam.install_game(steam.steam_root());
  // `remove` deletes a directory only when it is empty. The manifest stays behind, so the app
  // still counts as installed and the lookup fails on the directory it names.
  std::filesystem::remove(game);
  EXPECT_EQ(locate_steam_app_from_root(steam.steam_root(), kEu4AppId).error(),
            "Steam app 236850 manifest points to missing directory " + game.string());

  // The game directory is still gone, but the broken manifest is reported instead, because it has
  // to be parsed before its directory is known.
  SteamFixture::write(steam.steam_root() / "steamapps/appmanifest_236850.acf", "\"AppState\" {");
  EXPECT_TRUE(locate_steam_app_from_root(steam.steam_root(), kEu4AppId).error().starts_with("failed to inspect Steam app 236850: "));
}

TEST(FindSteamRoot, DiscoversTheRootBelowHome) {
  SteamFixture steam;
  auto env = steam.use_as_home();
  EXPECT_EQ(find_steam_root_path(), steam.steam_root());
  // The second search has to look at the disk again; a remembered result would still name the
  // removed root.
  std::filesystem::remove_all(steam.steam_root());
  EXPECT_EQ(find_steam_root_path(), std::nullopt);
}

}  // namespace
}  // namespace kelm::playset::steam
