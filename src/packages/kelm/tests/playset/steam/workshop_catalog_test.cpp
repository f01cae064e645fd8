/*
 * Checks how Workshop content directories and their manifests are paired by library, and how items
 * are then looked up in the resulting catalog. A catalog comes either from discovery below a Steam
 * root or from pairs given directly, which lets tests use libraries that Steam does not list.
 * Pairs are validated when the catalog is built, while an item's directory is checked when that
 * item is required. The last test covers a simpler search that answers with a path or nothing.
 */
#include "kelm/playset/steam/workshop_catalog.h"

#include <gtest/gtest.h>

#include "testing/steam_fixture.h"

namespace kelm::playset::steam {
namespace {

using kelm::testing::kEu4AppId;
using kelm::testing::SteamFixture;
namespace stdfs = std::filesystem;

// Unwraps without a check, so callers must pass canonical decimal text; reading the value of a
// failed parse is undefined behaviour.
SteamId id(std::string_view text) { return *SteamId::from_str(text); }

TEST(WorkshopCatalog, DiscoversLibrariesWithContentAndRequiresItems) {
  SteamFixture steam;
  const auto second = steam.add_library("SteamLibrary");
  steam.add_library("NoWorkshop");  // no content root: skipped
  // The second value, `-1`, becomes the manifest id of item 222 and marks it as having no
  // installed manifest.
  steam.set_workshop_items(steam.steam_root(), {{"111"}, {"222", "-1"}});
  steam.set_workshop_items(second, {{"333"}});

  auto catalog = SteamWorkshopCatalog::discover_from_steam_root(steam.steam_root(), kEu4AppId);
  ASSERT_TRUE(catalog) << catalog.error().display();
  // Three libraries are listed but only two give a pair. Pairs keep library order, with the root
  // first.
  ASSERT_EQ(catalog->pairs().size(), 2u);
  EXPECT_EQ(catalog->pairs()[0].content_root, steam.content_root(steam.steam_root()));
  EXPECT_EQ(catalog->pairs()[1].manifest_path, steam.workshop_manifest(second));

  auto found = catalog->require_item(id("333"));
  ASSERT_TRUE(found) << found.error().display();
  // Two unwraps: the outer one takes the success value, the inner one follows the pointer to the
  // item.
  EXPECT_EQ((*found)->path, steam.content_root(second) / "333");

  // Listed but not downloaded: `item` finds it, `require_item` refuses it.
  EXPECT_NE(catalog->item(id("222")).value(), nullptr);
  EXPECT_EQ(catalog->require_item(id("222")).error().display(),
            "Workshop item 222 has manifest = -1 in " + steam.workshop_manifest(steam.steam_root()).string());

  // For `item`, an unknown id is a success holding a null pointer, so callers must test for null
  // as well as for an error. `require_item` turns the same answer into an error.
  EXPECT_EQ(catalog->item(id("999")).value(), nullptr);
  EXPECT_EQ(catalog->require_item(id("999")).error().display(), "Workshop item 999 is absent from appworkshop_236850.acf");
}

TEST(WorkshopCatalog, ItemInTwoLibraries) {
  SteamFixture steam;
  const auto second = steam.add_library("SteamLibrary");
  steam.set_workshop_items(steam.steam_root(), {{"111"}});
  steam.set_workshop_items(second, {{"111"}});
  // Building the catalog succeeds despite the clash. It becomes an error only when item 111 is
  // looked up, and the message lists both manifests in library order.
  auto catalog = SteamWorkshopCatalog::discover_from_steam_root(steam.steam_root(), kEu4AppId);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->item(id("111")).error().display(),
            "Workshop item 111 for app 236850 is present in multiple libraries: " +
                steam.workshop_manifest(steam.steam_root()).string() + ", " + steam.workshop_manifest(second).string());
}

TEST(WorkshopCatalog, DiscoveryFailures) {
  SteamFixture steam;
  // The fresh fixture is a valid Steam root without any Workshop content, which is an error here
  // and not an empty catalog.
  EXPECT_EQ(SteamWorkshopCatalog::discover_from_steam_root(steam.steam_root(), kEu4AppId).error().display(),
            "no Workshop content root for Steam app 236850 under " + steam.steam_root().string());

  // This directory exists but has no `steamapps`, so it is refused as a root and not as a missing
  // path.
  const auto not_root = steam.home() / "elsewhere";
  stdfs::create_directories(not_root);
  auto bad_root = SteamWorkshopCatalog::discover_from_steam_root(not_root, kEu4AppId);
  EXPECT_EQ(bad_root.error().kind, SteamWorkshopError::Kind::Discovery);
  EXPECT_TRUE(bad_root.error().display().starts_with("invalid Steam root " + not_root.string() + ": "));

  // A content root without its manifest blocks discovery.
  stdfs::create_directories(steam.content_root(steam.steam_root()));
  // A library without a content root is skipped, but one with content and no manifest is not: it
  // stops discovery of the whole catalog.
  EXPECT_EQ(SteamWorkshopCatalog::discover_from_steam_root(steam.steam_root(), kEu4AppId).error().display(),
            "Workshop content root " + steam.content_root(steam.steam_root()).string() + " has no same-library manifest " +
                steam.workshop_manifest(steam.steam_root()).string());

  // Discovery needs the full library list. `steam_library_paths` would fall back to the root alone
  // for this same text, which here would quietly leave out the other libraries.
  SteamFixture::write(steam.steam_root() / "steamapps/libraryfolders.vdf", "\"libraryfolders\" {");
  EXPECT_TRUE(SteamWorkshopCatalog::discover_from_steam_root(steam.steam_root(), kEu4AppId)
                  .error()
                  .display()
                  .starts_with("failed to inspect Steam libraries under " + steam.steam_root().string() + ": "));
}

TEST(WorkshopCatalog, LinksAreRefused) {
  SteamFixture steam;
  const auto real = steam.add_library("Real");
  steam.set_workshop_items(real, {{"111"}, {"222"}, {"333"}});

  // A library whose steamapps level is a link to another library's.
  const auto linked = steam.home() / "Linked";
  stdfs::create_directories(linked);
  stdfs::create_directory_symlink(real / "steamapps", linked / "steamapps");
  // The content and manifest can both be reached through the link, so nothing but the link itself
  // is wrong. The message names the linked level, not the longer path below it.
  auto via_link = SteamWorkshopCatalog::from_library_pairs(
      kEu4AppId, {{steam.content_root(linked), steam.workshop_manifest(linked)}});
  EXPECT_EQ(via_link.error().display(),
            "Workshop library paths must not contain symlink components: " + (linked / "steamapps").string());

  // A content root that is itself a link, named with a trailing separator.
  const auto other = steam.home() / "Other";
  // Only the parent is created, which leaves the last component free to be the link.
  stdfs::create_directories(steam.content_root(other).parent_path());
  stdfs::create_directory_symlink(steam.content_root(real), steam.content_root(other));
  // The manifest has to exist, but its empty text does not matter: the link is reported first.
  SteamFixture::write(steam.workshop_manifest(other), "");
  // On POSIX a trailing slash makes a status query follow the link, so asking about the path as
  // given would show a plain directory. The expected message has the path without the slash.
  EXPECT_EQ(SteamWorkshopCatalog::from_library_pairs(kEu4AppId, {{steam.content_root(other) / "", steam.workshop_manifest(other)}})
                .error()
                .display(),
            "Workshop library paths must not contain symlink components: " + steam.content_root(other).string());

  // This catalog is built while all three item directories are real. The changes below are still
  // noticed, because `require_item` looks at the disk on each call.
  auto catalog =
      SteamWorkshopCatalog::from_library_pairs(kEu4AppId, {{steam.content_root(real), steam.workshop_manifest(real)}});
  ASSERT_TRUE(catalog) << catalog.error().display();

  // An item directory that is a link, or a plain file.
  const auto item_link = steam.content_root(real) / "222";
  // The real directory is removed to free its name. The link then points to item 111, a usable
  // directory, so it can be refused only for being a link.
  stdfs::remove_all(item_link);
  stdfs::create_directory_symlink(steam.content_root(real) / "111", item_link);
  EXPECT_EQ(catalog->require_item(id("222")).error().display(),
            "Workshop library paths must not contain symlink components: " + item_link.string());
  const auto item_file = steam.content_root(real) / "333";
  stdfs::remove_all(item_file);
  SteamFixture::write(item_file, "not a directory");
  EXPECT_EQ(catalog->require_item(id("333")).error().display(),
            "Workshop item 333 has no content directory " + item_file.string());
  // With nothing at the path the message is the same as for a plain file.
  stdfs::remove(item_file);
  EXPECT_EQ(catalog->require_item(id("333")).error().display(),
            "Workshop item 333 has no content directory " + item_file.string());
}

TEST(WorkshopCatalog, LibraryPairShape) {
  SteamFixture steam;
  const auto lib = steam.steam_root();
  steam.set_workshop_items(lib, {{"111"}});
  const auto content = steam.content_root(lib);
  const auto manifest = steam.workshop_manifest(lib);

  EXPECT_EQ(SteamWorkshopCatalog::from_library_pairs(kEu4AppId, {}).error().display(),
            "no Workshop library pairs supplied for app 236850");
  // The second content path goes up and back down to the same directory. Pairs are compared in
  // normalized form, so it counts as a duplicate, and the message shows the short path.
  EXPECT_EQ(SteamWorkshopCatalog::from_library_pairs(kEu4AppId, {{content, manifest}, {content / "../236850", manifest}})
                .error()
                .display(),
            "duplicate Workshop library path pair: content=" + content.string() + " manifest=" + manifest.string());

  // A pair for another app id, and a manifest of another library.
  const auto other_app = lib / "steamapps/workshop/content/42";
  // The directory is created so that the check fails on its last component, 42 instead of 236850,
  // and not on a missing path.
  stdfs::create_directories(other_app);
  EXPECT_EQ(validate_workshop_library_pair(kEu4AppId, other_app, manifest).error().display(),
            "invalid Workshop library pair: content=" + other_app.string() + " manifest=" + manifest.string() +
                ": content root must end in content/236850");
  const auto second = steam.add_library("Second");
  // An empty item list still gives this library a manifest. Its file name is right, so the refusal
  // rests on the library alone.
  steam.set_workshop_items(second, {});
  EXPECT_EQ(validate_workshop_library_pair(kEu4AppId, content, steam.workshop_manifest(second)).error().display(),
            "invalid Workshop library pair: content=" + content.string() + " manifest=" +
                steam.workshop_manifest(second).string() + ": Workshop ACF must be the same-library appworkshop_236850.acf");
  // The path ends in `content/236850` and so passes the first rule, but `other` stands where
  // `workshop` is required. Below, `message` holds the bare reason, without the two paths that
  // `display()` puts before it.
  const auto not_workshop = steam.home() / "x/steamapps/other/content/236850";
  stdfs::create_directories(not_workshop);
  EXPECT_EQ(validate_workshop_library_pair(kEu4AppId, not_workshop, manifest).error().message,
            "content root must belong to <library>/steamapps/workshop");

  // The path is relative, so this needs a working directory with no entry called `a`. One
  // component is also fewer than three levels, but the failed inspection is reported first.
  EXPECT_EQ(reject_symlink_components("a", 3).error().message,
            "failed to inspect Workshop path component a: No such file or directory (os error 2)");
  EXPECT_EQ(reject_symlink_components("/", 2).error().message, "Workshop path is too shallow");
}

TEST(SteamWorkshopModPath, PlainSearchOfTheLibraries) {
  SteamFixture steam;
  const auto second = steam.add_library("SteamLibrary");
  steam.set_workshop_items(second, {{"123"}});
  EXPECT_EQ(steam_workshop_mod_path(steam.steam_root(), kEu4AppId, "123"), steam.content_root(second) / "123");
  EXPECT_EQ(steam_workshop_mod_path(steam.steam_root(), kEu4AppId, "124"), std::nullopt);
  // Checking that the joined path exists would not be enough: `..` leads to the parent directory
  // and an empty id to the content root itself, and both exist.
  for (const auto* bad : {"..", "", "12/34"}) EXPECT_EQ(steam_workshop_mod_path(steam.steam_root(), kEu4AppId, bad), std::nullopt);
}

}  // namespace
}  // namespace kelm::playset::steam
