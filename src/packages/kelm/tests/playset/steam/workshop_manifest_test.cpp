/*
 * Checks how a Workshop manifest in KeyValues text is read into a map of items keyed by SteamId,
 * and which message each kind of bad input gives. Tests build the text from `item` blocks or by
 * hand, let ManifestFile write it to a temporary directory, then call `read`. The errors fall into
 * groups: the file cannot be read, its content is invalid, or it belongs to another app.
 */
#include "kelm/playset/steam/workshop_manifest.h"

#include <gtest/gtest.h>

#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::playset::steam {
namespace {

using kelm::testing::kEu4AppId;
using kelm::testing::SteamFixture;

// Wraps `body` in a block keyed by `id`, inserting both as they are. Doubled braces in the format
// string print as single ones. The body should end in a newline so that the closing brace gets its
// own line.
std::string item(std::string_view id, std::string_view body) {
  return fmt::format("\t\t\"{}\"\n\t\t{{\n{}\t\t}}\n", id, body);
}
// A complete, valid body for the cases where the item id is what must be refused.
constexpr std::string_view kItemBody = "\"size\" \"10\"\n\"timeupdated\" \"20\"\n\"manifest\" \"30\"\n";

// Member order matters: `content` and `path` are initialized from `dir`, so it must be declared
// before them. The `content` directory is never created, since reading the manifest only builds
// item paths from it.
struct ManifestFile {
  kelm::testing::TempDir dir;
  std::filesystem::path content = dir / "content/236850";
  std::filesystem::path path;
  explicit ManifestFile(std::string_view text) : path(dir.write("appworkshop_236850.acf", text)) {}
  auto read() const { return read_workshop_manifest(kEu4AppId, content, path); }
};

TEST(WorkshopManifest, ReadsItems) {
  // The app id is read as an ordinary unsigned number, so a leading plus is accepted here,
  // although SteamId refuses `+42`.
  ManifestFile m(SteamFixture::workshop_manifest_text(
      "+236850", item("123", "\"size\" \"10\"\n\"timeupdated\" \"20\"\n\"manifest\" \"30\"\n\"ugchandle\" \"0\"\n") +
                     item("45", "\"size\" \"1\"\n\"timeupdated\" \"2\"\n\"manifest\" \"-1\"\n")));
  auto items = m.read();
  ASSERT_TRUE(items) << items.error().display();
  ASSERT_EQ(items->size(), 2u);
  const auto& a = items->at(*SteamId::from_str("123"));
  EXPECT_EQ(a.path, m.content / "123");
  EXPECT_EQ(a.manifest_path, m.path);
  EXPECT_EQ(a.app_id, kEu4AppId);
  EXPECT_EQ(a.size, 10u);
  EXPECT_EQ(a.time_updated, 20u);
  EXPECT_EQ(a.manifest_id->as_str(), "30");
  // A handle of 0 is kept as an id, whereas a manifest id of 0 is refused further down.
  EXPECT_EQ(a.ugc_handle->as_str(), "0");
  EXPECT_EQ(a.identity()->debug(),
            "WorkshopInstallIdentity { app_id: 236850, workshop_id: SteamId(\"123\"), manifest_id: SteamId(\"30\") }");

  const auto& b = items->at(*SteamId::from_str("45"));
  // `-1` in the manifest field becomes an empty optional, and so does an absent `ugchandle`. The
  // item stays in the map, but it has no identity without a manifest id.
  EXPECT_FALSE(b.manifest_id);
  EXPECT_FALSE(b.ugc_handle);
  EXPECT_EQ(b.identity().error().display(), "Workshop item 45 has manifest = -1 in " + m.path.string());
}

TEST(WorkshopManifest, InvalidManifestsAndTheirMessages) {
  const std::string items_path = "AppWorkshop.WorkshopItemsInstalled";
  // The cases go from the root key down to single item fields, and reading stops at the first
  // problem. That is why some texts are incomplete: the item with two `size` keys also lacks
  // `timeupdated` and `manifest`, yet the duplicate is what gets reported. The root key must match
  // in case, and 4294967296 is 2^32, one past the largest app id.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"\"appworkshop\" { \"appid\" \"236850\" }", "expected root key AppWorkshop, found \"appworkshop\""},
      {"#base \"other.acf\"\n\"AppWorkshop\" { }", "#base directives are not supported"},
      {"\"AppWorkshop\" \"x\"", "AppWorkshop must be an object"},
      {"\"AppWorkshop\" { \"appid\" \"1\" \"appid\" \"2\" }", "duplicate key AppWorkshop.appid"},
      {"\"AppWorkshop\" { }", "missing key AppWorkshop.appid"},
      {"\"AppWorkshop\" { \"appid\" { } }", "key AppWorkshop.appid must be a string"},
      {"\"AppWorkshop\" { \"appid\" \"x\" }", "AppWorkshop.appid must be an unsigned decimal integer: invalid digit found in string"},
      {"\"AppWorkshop\" { \"appid\" \"4294967296\" }",
       "AppWorkshop.appid must be an unsigned decimal integer: number too large to fit in target type"},
      {"\"AppWorkshop\" { \"appid\" \"236850\" }", "missing key AppWorkshop.WorkshopItemsInstalled"},
      {"\"AppWorkshop\" { \"appid\" \"236850\" \"WorkshopItemsInstalled\" \"x\" }",
       "key AppWorkshop.WorkshopItemsInstalled must be an object"},
      {SteamFixture::workshop_manifest_text("236850", item("0123", kItemBody)),
       "invalid WorkshopItemsInstalled key: Steam 64-bit id 0123 is not canonical decimal"},
      {SteamFixture::workshop_manifest_text("236850", item("0", kItemBody)), "WorkshopItemsInstalled contains item id 0"},
      {SteamFixture::workshop_manifest_text("236850", "\t\t\"12\" \"x\"\n"), "WorkshopItemsInstalled.12 must be an object"},
      {SteamFixture::workshop_manifest_text("236850", item("12", "\"size\" \"1\"\n\"size\" \"2\"\n")),
       "duplicate key " + items_path + ".12.size"},
      {SteamFixture::workshop_manifest_text("236850", item("12", "\"size\" \"1\"\n\"manifest\" \"3\"\n")),
       "missing key " + items_path + ".12.timeupdated"},
      {SteamFixture::workshop_manifest_text("236850", item("12", "\"size\" \"-1\"\n")),
       items_path + ".12.size must be an unsigned decimal integer: invalid digit found in string"},
      {SteamFixture::workshop_manifest_text("236850", item("12", "\"size\" \"1\"\n\"timeupdated\" \"2\"\n\"manifest\" \"0\"\n")),
       items_path + ".12.manifest must not be 0"},
      {SteamFixture::workshop_manifest_text("236850", item("12", "\"size\" \"1\"\n\"timeupdated\" \"2\"\n\"manifest\" \"07\"\n")),
       items_path + ".12.manifest: Steam 64-bit id 07 is not canonical decimal"},
      {SteamFixture::workshop_manifest_text(
           "236850", item("12", "\"size\" \"1\"\n\"timeupdated\" \"2\"\n\"manifest\" \"3\"\n\"ugchandle\" \"-5\"\n")),
       items_path + ".12.ugchandle: invalid Steam 64-bit id -5: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    // A new file for each case, so the expected message is built from this instance's path.
    ManifestFile m(c.text);
    auto items = m.read();
    ASSERT_FALSE(items) << c.text;
    EXPECT_EQ(items.error().kind, SteamWorkshopError::Kind::InvalidManifest) << c.text;
    EXPECT_EQ(items.error().display(), "invalid Workshop manifest " + m.path.string() + ": " + c.message) << c.text;
  }
}

TEST(WorkshopManifest, ReadFailuresAndAppMismatch) {
  // Only the start of the message is compared, which leaves the parser's own wording free to
  // change.
  ManifestFile bad_syntax("\"AppWorkshop\" {");
  EXPECT_TRUE(bad_syntax.read().error().display().starts_with("invalid Workshop manifest " + bad_syntax.path.string() +
                                                              ": KeyValues parse failed: "));

  // 236851 is a well-formed app id, so the mismatch gets its own message instead of the one for
  // invalid manifests.
  ManifestFile other_app(SteamFixture::workshop_manifest_text("236851", ""));
  EXPECT_EQ(other_app.read().error().display(),
            "Workshop manifest " + other_app.path.string() + " has appid 236851, expected 236850");

  // The byte 0xff cannot occur in UTF-8. Such a file counts as unreadable, not as an invalid
  // manifest, because it fails before any parsing.
  ManifestFile not_utf8("\"AppWorkshop\" { \"appid\" \"\xff\" }");
  EXPECT_EQ(not_utf8.read().error().kind, SteamWorkshopError::Kind::ManifestRead);

  ManifestFile empty(SteamFixture::workshop_manifest_text("236850", ""));
  // The constructor has already written the file, so it is removed to leave a path with nothing
  // behind it.
  std::filesystem::remove(empty.path);
  EXPECT_EQ(empty.read().error().display(),
            "failed to read Workshop manifest " + empty.path.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kelm::playset::steam
