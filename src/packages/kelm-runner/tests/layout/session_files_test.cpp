/*
 * Checks what write_session_files puts on disk for a bundle: start files and commands in the
 * layer, and the playset, mod descriptors, test mod and settings in the session's own user
 * directory. Most tests go through write_for, which runs it on a fresh temporary directory and
 * hands back the paths to inspect. The last two tests call write_descriptor directly, to pin down
 * how slashes and quotes are written.
 */
#include "kelm_runner/layout/session_files.h"

#include <gtest/gtest.h>

#include "kelm_runner/layout/descriptor.h"
#include "kelm/playset/descriptor/load_descriptor.h"
#include "session_bundle.h"
#include "testing/temp_dir.h"

namespace kelm_runner::layout {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;
using kelm::testing::TempDir;

struct Written {
  TempDir dir;
  fs::path layer() const { return dir / "layer"; }
  fs::path user() const { return dir / "session/userdir"; }
};

// Writes the session's files for `bundle` into a fresh layer and user directory.
std::unique_ptr<Written> write_for(const kelm_test::compile::Bundle& bundle, const std::vector<DependencyMod>& deps,
                                   std::optional<fs::path> real_user_dir = std::nullopt) {
  auto out = std::make_unique<Written>();
  // Only the layer is created beforehand; the user directory is left for write_session_files to
  // make.
  fs::create_directories(out->layer());
  const SessionFiles session{bundle, out->layer(), out->user(), "/mods/source", deps, std::move(real_user_dir)};
  const auto written = write_session_files(session);
  // The error is read only when the check fails, since the streamed message is not evaluated
  // otherwise. EXPECT does not stop the helper, so a caller still gets the directory after a
  // failure.
  EXPECT_TRUE(written) << written.error().display();
  return out;
}

TEST(SessionFiles, PlaysetEnablesDependenciesThenSourceThenTestMod) {
  struct Case {
    std::vector<DependencyMod> deps;
    std::string enabled;
  };
  const Case cases[] = {
      {{{"First", "/mods/first"}, {"Second", "/mods/second"}},
       R"("mod/dep_000.mod","mod/dep_001.mod","mod/source_mod.mod","mod/test_mod.mod")"},
      {{}, R"("mod/source_mod.mod","mod/test_mod.mod")"},
  };
  for (const Case& c : cases) {
    const auto out = write_for(testing::one_case_bundle(), c.deps);
    EXPECT_EQ(slurp(out->user() / "dlc_load.json"), R"({"enabled_mods":[)" + c.enabled + R"(],"disabled_dlcs":[]})");
    for (std::size_t i = 0; i < c.deps.size(); ++i) {
      // The number is the position in deps, padded to three digits: index 0 gives dep_000.mod,
      // index 1 gives dep_001.mod. It matches the order in enabled_mods.
      EXPECT_EQ(slurp(out->user() / fmt::format("mod/dep_{:03}.mod", i)),
                fmt::format("name=\"{}\"\npath=\"{}\"\n", c.deps[i].name, c.deps[i].path.string()));
    }
    EXPECT_EQ(slurp(out->user() / "mod/source_mod.mod"), "name=\"Kelm source mod\"\npath=\"/mods/source\"\n");
    EXPECT_EQ(slurp(out->user() / "mod/test_mod.mod"),
              fmt::format("name=\"Demo tests [012345]\"\npath=\"{}\"\n", (out->user() / "mod/test_mod").string()));
  }
}

TEST(SessionFiles, LayerGetsCommandsAndTopLevelStartFilesOnly) {
  auto bundle = testing::one_case_bundle();
  // Ends in _start.txt like a real start file but sits in a subdirectory, so it must not reach the
  // layer.
  bundle.files["sub/x_start.txt"] = "nested";
  bundle.files["test_mod/events/y_start.txt"] = "in the mod";
  bundle.requires_.ai_off = true;
  const auto out = write_for(bundle, {});
  const std::string start = std::string(testing::kNamespace) + "_start.txt";
  // The comparison is with the full listing, so any additional entry in the layer fails the test.
  EXPECT_EQ(kelm::testing::entry_names(out->layer()), (std::vector<std::string>{"commands.txt", start}));
  // ai_off puts the "ai" line in front of the bundle's own commands, which stay unchanged.
  EXPECT_EQ(slurp(out->layer() / "commands.txt"), "ai\n" + bundle.files.at("commands.txt"));
  EXPECT_EQ(slurp(out->layer() / start), bundle.files.at(start));
  // Files under test_mod/ go to the test mod, whatever their name.
  EXPECT_EQ(slurp(out->user() / "mod/test_mod/events/y_start.txt"), "in the mod");
  EXPECT_EQ(slurp(out->user() / "mod/test_mod/descriptor.mod"), bundle.files.at("test_mod/descriptor.mod"));
}

TEST(SessionFiles, WithoutTestModFilesTheDescriptorStillNamesItsDirectory) {
  auto bundle = testing::one_case_bundle();
  // Removes the mod's files, including its descriptor.mod, so nothing is left that would create
  // the directory.
  std::erase_if(bundle.files, [](const auto& entry) { return entry.first.starts_with("test_mod/"); });
  const auto out = write_for(bundle, {});
  EXPECT_FALSE(fs::exists(out->user() / "mod/test_mod"));
  EXPECT_NE(slurp(out->user() / "mod/test_mod.mod").find((out->user() / "mod/test_mod").string()), std::string::npos);
}

TEST(SessionFiles, PathsLeadingOutOfTheTestModAreRefused) {
  // With the "test_mod/" prefix removed, the first path climbs out through "..", and the second
  // becomes the absolute "/abs.txt", which would replace the directory it is joined to instead of
  // extending it.
  for (const std::string path : {"test_mod/../escaped.txt", "test_mod//abs.txt"}) {
    auto bundle = testing::one_case_bundle();
    bundle.files[path] = "x";
    TempDir dir;
    fs::create_directories(dir / "layer");
    const SessionFiles session{bundle, dir / "layer", dir / "userdir", "/mods/source", {}, std::nullopt};
    const auto written = write_session_files(session);
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().display(), "bundle file " + path + " lies outside the test mod");
  }
}

TEST(SessionFiles, SettingsComeFromThePlayersReadableSettingsOnly) {
  TempDir player;
  player.write("settings.txt", "fullScreen=yes\nmaster_volume=5\n");
  const auto out = write_for(testing::one_case_bundle(), {}, player.path());
  EXPECT_EQ(slurp(out->user() / "settings.txt"), "fullScreen=no\nmaster_volume=0.000000\n");

  TempDir not_text;
  // The byte FF never occurs in UTF-8, so this file exists but is not readable as text. It must be
  // skipped like a missing one, not reported as an error.
  not_text.write("settings.txt", "fullScreen=\xFF\n");
  for (const std::optional<fs::path>& real : {std::optional<fs::path>(), std::optional(player / "missing"),
                                              std::optional(not_text.path())}) {
    const auto none = write_for(testing::one_case_bundle(), {}, real);
    EXPECT_FALSE(fs::exists(none->user() / "settings.txt"));
  }
}

TEST(Descriptor, DirectoryBackslashesBecomeSlashes) {
  TempDir dir;
  ASSERT_TRUE(write_descriptor(dir / "x.mod", "Name", "C:\\mods\\My Mod"));
  EXPECT_EQ(slurp(dir / "x.mod"), "name=\"Name\"\npath=\"C:/mods/My Mod\"\n");
}

TEST(Descriptor, QuotesInNamesAndDirectoriesCannotAddKeys) {
  TempDir dir;
  // If the quote were written as is, it would close the value early and the rest would read as a
  // second path key.
  const fs::path mod_dir = "/mods/evil\" path=\"x";
  ASSERT_TRUE(write_descriptor(dir / "x.mod", "a\" path=\"x", mod_dir));
  EXPECT_EQ(slurp(dir / "x.mod"), "name=\"a\\\" path=\\\"x\"\npath=\"/mods/evil\\\" path=\\\"x\"\n");
  const auto read = kelm::playset::descriptor::load_launcher_descriptor(dir / "x.mod");
  ASSERT_TRUE(read);
  // The loader keeps the backslashes, so the name does not come back exactly as passed. What
  // matters is that the quoted text stays inside one value and path is still the one written for
  // the directory.
  EXPECT_EQ(read->name, "a\\\" path=\\\"x");
  ASSERT_TRUE(read->path);
  EXPECT_EQ(*read->path, "/mods/evil\\\" path=\\\"x");
}

}  // namespace
}  // namespace kelm_runner::layout
