/*
 * Checks that a snapshot taken of the player's directory before a run can undo what the run did to
 * certain files, and that it reports whether anything had changed. Each test takes a snapshot,
 * alters the directory and then restores, comparing contents and entry names afterwards. Other
 * cases cover a missing directory and a file that cannot be written back.
 */
#include "kelm_runner/layout/profile_snapshot.h"

#include <gtest/gtest.h>

#include <functional>

#include "testing/temp_dir.h"

namespace kelm_runner::layout {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;
using kelm::testing::TempDir;

TEST(ProfileSnapshot, PutsBackWhatTheGameChanged) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> during_run;
    // Expected result of restore(). It depends on contents, not on whether a file was written:
    // rewriting the same bytes still counts as intact.
    bool intact;
  };
  const Case cases[] = {
      {"nothing changed", [](const TempDir&) {}, true},
      {"same bytes rewritten", [](const TempDir& d) { d.write("settings.txt", "fullScreen=yes\n"); }, true},
      {"file created", [](const TempDir& d) { d.write("game_data.json", "{}"); }, false},
      {"file changed", [](const TempDir& d) { d.write("dlc_load.json", "{\"enabled_mods\":[]}"); }, false},
      {"file removed", [](const TempDir& d) { fs::remove(d / "settings.txt"); }, false},
  };
  for (const Case& c : cases) {
    TempDir player;
    player.write("settings.txt", "fullScreen=yes\n");
    player.write("dlc_load.json", "{}");
    player.write("unwatched.txt", "old");
    const auto snapshot = ProfileSnapshot::take(player.path());
    ASSERT_TRUE(snapshot) << c.name;
    c.during_run(player);
    // Changed in every case, even those expected to be intact, to show that a file outside the
    // snapshot neither affects the result nor gets reverted.
    player.write("unwatched.txt", "new");
    EXPECT_EQ(snapshot->restore(), c.intact) << c.name;
    // The exact list proves both directions: a created game_data.json is deleted again and a
    // removed settings.txt is back.
    EXPECT_EQ(kelm::testing::entry_names(player.path()),
              (std::vector<std::string>{"dlc_load.json", "settings.txt", "unwatched.txt"}))
        << c.name;
    EXPECT_EQ(slurp(player / "settings.txt"), "fullScreen=yes\n") << c.name;
    EXPECT_EQ(slurp(player / "dlc_load.json"), "{}") << c.name;
    EXPECT_EQ(slurp(player / "unwatched.txt"), "new") << c.name;
  }
}

TEST(ProfileSnapshot, NoRealUserDirectoryMeansNoSnapshot) {
  TempDir dir;
  dir.write("a_file", "");
  for (const std::optional<fs::path>& user_dir : {std::optional<fs::path>(), std::optional(dir / "missing"),
                                                  std::optional(dir / "a_file")}) {
    const auto snapshot = ProfileSnapshot::take(user_dir);
    EXPECT_FALSE(snapshot);
    // With no snapshot there is nothing to put back, which counts as an intact profile.
    EXPECT_TRUE(restore_profile(snapshot));
  }
}

TEST(ProfileSnapshot, AFileThatCannotBePutBackWarnsAndStillCountsAsChanged) {
  TempDir player;
  player.write("settings.txt", "fullScreen=yes\n");
  const auto snapshot = ProfileSnapshot::take(player.path());
  ASSERT_TRUE(snapshot);
  // A directory where the player's file was: it cannot be written as a file.
  fs::remove(player / "settings.txt");
  // Writing a file below settings.txt turns that name into a directory.
  player.write("settings.txt/inside", "");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(snapshot->restore());
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(warning.starts_with("warning: could not restore " + (player / "settings.txt").string() + ": "))
      << warning;
}

}  // namespace
}  // namespace kelm_runner::layout
