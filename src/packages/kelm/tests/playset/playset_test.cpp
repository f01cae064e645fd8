/*
 * Checks how a launcher JSON file listing enabled mods is read into a Playset, and which inputs
 * stop the read. The playset tests each build their own SteamFixture, write descriptors and the
 * JSON into its user directory, then read them back, so no state passes between tests. Descriptors
 * are consulted during the read, so they have to be in place before it. The last two tests call
 * the path helpers directly and need no fixture.
 */
#include "kelm/playset/playset.h"

#include <gtest/gtest.h>

#include "kelm/playset/plain_path_component.h"
#include "testing/steam_fixture.h"

namespace kelm::playset {
namespace {

using kelm::testing::SteamFixture;
namespace stdfs = std::filesystem;

TEST(Playset, EntriesFromLauncherDescriptorsAndFileNames) {
  SteamFixture fx;
  fx.write_launcher_descriptor("ugc_456.mod", "name = \"My Mod\"\nremote_file_id = \"456\"\npath = \"C:/x\"\n");
  // A name of only spaces counts as no name. The entry then falls back to `ugc_` plus the
  // descriptor's id, giving `ugc_789`, although the file name `renamed.mod` holds no id.
  fx.write_launcher_descriptor("renamed.mod", "name = \"  \"\nremote_file_id = \"789\"\n");
  // Only entries 1 and 3 have a descriptor on disk, so 6 - 2 = 4 entries are reported as missing
  // below.
  const auto file = fx.write_dlc_load({"mod/ugc_123.mod", "mod/ugc_456.mod", "mod/local.mod", "mod/renamed.mod",
                                       "mod/ugc_12a.mod", "mod/ugc_.mod"});

  auto read = Playset::from_dlc_load_with_missing(file);
  ASSERT_TRUE(read) << read.error().display();
  const auto& [playset, missing] = *read;
  EXPECT_EQ(playset.name, "dlc_load (active)");
  ASSERT_EQ(playset.mods.size(), 6u);
  // One row for each enabled mod in list order, so the row index is also the expected position.
  const struct {
    std::optional<std::string> steam_id, name;
  } expected[] = {
      {"123", "ugc_123"},            // descriptor absent: from the file name
      {"456", "My Mod"},             // from the descriptor
      {std::nullopt, std::nullopt},  // local, absent
      {"789", "ugc_789"},            // blank name
      {std::nullopt, std::nullopt},  // ugc_12a is not a Workshop id
      {std::nullopt, std::nullopt},  // nor is ugc_
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& mod = playset.mods[i];
    EXPECT_EQ(mod.position, i);
    EXPECT_EQ(mod.steam_id, expected[i].steam_id) << i;
    EXPECT_EQ(mod.name, expected[i].name) << i;
    // These stay empty even for `mod/ugc_456.mod`, whose descriptor has a `path`: the read takes
    // over its id and name but not that path.
    EXPECT_FALSE(mod.id);
    EXPECT_FALSE(mod.path);
    EXPECT_FALSE(mod.workshop_identity);
    EXPECT_TRUE(mod.enabled);
  }
  // A missing entry still appears in `mods`, and its position counts in the full list.
  // `missing[1]` is `mod/local.mod` at position 2, because position 1 has its descriptor.
  ASSERT_EQ(missing.size(), 4u);
  EXPECT_EQ(missing[0].descriptor_path, fx.user_dir() / "mod/ugc_123.mod");
  EXPECT_EQ(missing[0].position, 0u);
  EXPECT_EQ(missing[1].position, 2u);

  // The plain read gives up the missing list but keeps all six entries; an absent descriptor is
  // not an error in either form.
  EXPECT_EQ(Playset::from_dlc_load(file)->mods.size(), 6u);
}

TEST(Playset, NamesAndEmptyFiles) {
  SteamFixture fx;
  // An object without `enabled_mods` reads as an empty playset. The name comes from the file name
  // without its extension.
  const auto file = SteamFixture::write(fx.user_dir() / "my_set.json", "{}");
  auto playset = Playset::from_dlc_load(file);
  ASSERT_TRUE(playset) << playset.error().display();
  EXPECT_EQ(playset->name, "my_set (active)");
  EXPECT_TRUE(playset->mods.empty());
  // For `std::filesystem`, a leading dot does not start an extension, so the stem of `.json` is
  // the whole name.
  EXPECT_EQ(Playset::from_dlc_load(SteamFixture::write(fx.user_dir() / ".json", "{}"))->name, ".json (active)");
}

TEST(Playset, Errors) {
  SteamFixture fx;
  const auto file = fx.user_dir() / "dlc_load.json";
  const struct {
    std::string json;
    std::string message;  // exact, or a prefix ending in "…"
  } cases[] = {
      {"{\"enabled_mods\": [\"mod/../x.mod\"]}",
       "enabled mod descriptor path `mod/../x.mod` must be normalized and relative: the path has a `..` component"},
      {"{\"enabled_mods\": [\"/abs/x.mod\"]}",
       "enabled mod descriptor path `/abs/x.mod` must be normalized and relative: the path is absolute or has a platform prefix"},
      {"{\"enabled_mods\": [], \"enabled_mods\": []}", "duplicate field `enabled_mods`…"},
      {"{\"disabled_dlcs\": [], \"disabled_dlcs\": []}", "duplicate field `disabled_dlcs`…"},
      {"{\"enabled_mods\": [1]}", "invalid type: number, expected a string in `enabled_mods`"},
      {"{\"enabled_mods\": \"mod/x.mod\"}", "invalid type: string, expected a sequence for `enabled_mods`"},
      {"not json", "…"},
  };
  // Each case overwrites the same file, so every error must carry that one path.
  for (const auto& c : cases) {
    SteamFixture::write(file, c.json);
    auto playset = Playset::from_dlc_load(file);
    ASSERT_FALSE(playset) << c.json;
    EXPECT_EQ(playset.error().kind, ParseError::Kind::Format);
    EXPECT_EQ(playset.error().path, file);
    // The ellipsis takes three bytes in UTF-8, hence the 3 cut from the end. For `not json` the
    // expected text is the ellipsis alone, which leaves an empty prefix: any message passes and
    // only the kind and path are checked.
    if (c.message.ends_with("…")) {
      EXPECT_TRUE(playset.error().message.starts_with(c.message.substr(0, c.message.size() - 3))) << playset.error().message;
    } else {
      EXPECT_EQ(playset.error().message, c.message);
    }
  }
  // Other keys are ignored, repeated or not.
  SteamFixture::write(file, "{\"x\": 1, \"x\": 2, \"enabled_mods\": []}");
  EXPECT_TRUE(Playset::from_dlc_load(file));

  // A file that cannot be opened is told apart from one with bad content by its kind, Io instead
  // of Format.
  EXPECT_EQ(Playset::from_dlc_load(fx.user_dir() / "absent.json").error().kind, ParseError::Kind::Io);
}

TEST(Playset, BadLauncherDescriptorsStopTheRead) {
  SteamFixture fx;
  const auto descriptor = fx.write_launcher_descriptor("ugc_1.mod", "remote_file_id = \"a/b\"\n");
  const auto file = fx.write_dlc_load({"mod/ugc_1.mod"});
  auto bad_id = Playset::from_dlc_load(file);
  ASSERT_FALSE(bad_id);
  // The error names the descriptor, not the JSON file that listed it.
  EXPECT_EQ(bad_id.error().display(), descriptor.string() + ": remote_file_id `a/b` must be a single plain path component");

  // The regular file has to go first, since creating a symlink fails where the name is taken.
  stdfs::remove(descriptor);
  stdfs::create_symlink(fx.user_dir() / "elsewhere.mod", descriptor);  // dangling: exists as a link
  auto link = Playset::from_dlc_load(file);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().message, "descriptor must be a regular file, not a symlink: " + descriptor.string());

  // With the link gone, the next write creates a regular file, so the read gets past the link
  // check and fails on the unclosed brace.
  stdfs::remove(descriptor);
  fx.write_launcher_descriptor("ugc_1.mod", "name = {");
  EXPECT_EQ(Playset::from_dlc_load(file).error().kind, ParseError::Kind::Format);
}

TEST(PlainPathComponent, AcceptsOneNormalName) {
  for (const auto* ok : {"123", "my mod", " x "}) EXPECT_EQ(plain_path_component(ok), ok);
  // The explicit length keeps the NUL byte inside the string. Built from the bare literal it would
  // end at `a`, which is an acceptable name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "C:", std::string("a\0b", 3)})
    EXPECT_EQ(plain_path_component(bad), std::nullopt) << bad;
}

TEST(LauncherDescriptorPath, JoinsComponents) {
  EXPECT_EQ(launcher_descriptor_path("/data", "mod/ugc_1.mod"), std::filesystem::path("/data/mod/ugc_1.mod"));
}

}  // namespace
}  // namespace kelm::playset
