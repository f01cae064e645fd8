/*
 * Checks the text file that stands in for a merge entry left as a manual conflict. One helper
 * builds the same entry each time with different notes, and the tests compare its marker text, the
 * path computed for it and what rendering leaves on disk. The text and path functions also give
 * the expected values for the disk checks, so the literal strings in the first test anchor the
 * format for the others.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelm/merge/output/conflict_markers.h"
#include "kelm/platform/fs/file.h"
#include "testing/temp_dir.h"

namespace kelm::merge::output {
namespace {

using model::game_path::GamePathBuf;
using model::merge::MergeFileTarget;
using model::merge::MergePlanContributor;
using model::merge::MergePlanEntry;
using model::merge::MergePlanStrategy;

// Only the notes vary. There is no winner, and the two contributors differ in precedence (0 and 3)
// and in the base game flag.
MergePlanEntry conflict(std::vector<std::string> notes) {
  return MergePlanEntry{
      .target = {MergeFileTarget{GamePathBuf::parse("common/ideas/00_ideas.txt").value()}},
      .strategy = MergePlanStrategy::ManualConflict,
      .contributors = {{"eu4", "/game/common/ideas/00_ideas.txt", 0, true},
                       {"mod_a", "/mods/a/common/ideas/00_ideas.txt", 3, false}},
      .winner = std::nullopt,
      .notes = std::move(notes),
  };
}

TEST(ConflictMarkers, TextByNotes) {
  struct Case {
    const char* label;
    std::vector<std::string> notes;
    std::string expected;
  };
  // The bracketed number is the contributor's precedence, so eu4 shows [0] and mod_a shows [3].
  // The base game flag leaves no trace in the text.
  const std::string contributors =
      "contributors =\n"
      "- eu4 [0] /game/common/ideas/00_ideas.txt\n"
      "- mod_a [3] /mods/a/common/ideas/00_ideas.txt\n";
  const std::vector<Case> cases = {
      {"no notes: no notes line", {}, "KELM_MERGE_CONFLICT\npath = common/ideas/00_ideas.txt\n" + contributors},
      {"two notes on one line",
       {"binary overlap", "no merge rule"},
       "KELM_MERGE_CONFLICT\npath = common/ideas/00_ideas.txt\nnotes = binary overlap | no merge rule\n" +
           contributors},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_marker_text(conflict(c.notes)), c.expected) << c.label;
}

// The marker lies below the merged mod's .kelm, where the game never loads it as script.
TEST(ConflictMarkers, WrittenBelowTheKelmFolderReplacingAnEarlierFile) {
  const testing::TempDir root;
  constexpr const char* kMarker = ".kelm/conflicts/common/ideas/00_ideas.txt";
  const auto target = root.write(kMarker, "an earlier, much longer text than the marker's own");
  EXPECT_EQ(conflict_marker_path(conflict({}), root.path()), target);
  std::filesystem::remove_all(root / ".kelm");  // the parent directories are created too
  ASSERT_TRUE(render_conflict_markers(conflict({}), root.path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(root / "common"));
  // 500 bytes are longer than the marker, so a write that failed to truncate would leave a tail of
  // x and break the comparison below.
  root.write(kMarker, std::string(500, 'x'));
  ASSERT_TRUE(render_conflict_markers(conflict({"n"}), root.path()).has_value());
  EXPECT_EQ(platform::fs::read_file_text(target).value(), conflict_marker_text(conflict({"n"})));
}

TEST(ConflictMarkers, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  const testing::TempDir root;
  const testing::TempDir outside;
  const auto victim = outside.write("victim.txt", "keep me");
  std::filesystem::create_directories(root / ".kelm/conflicts/common/ideas");
  // The link sits exactly where the marker goes, so opening that path for writing would change the
  // victim in the other directory.
  std::filesystem::create_symlink(victim, root / ".kelm/conflicts/common/ideas/00_ideas.txt");
  ASSERT_TRUE(render_conflict_markers(conflict({}), root.path()).has_value());
  EXPECT_EQ(platform::fs::read_file_text(victim).value(), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(root / ".kelm/conflicts/common/ideas/00_ideas.txt"));
}

TEST(ConflictMarkers, AnUncreatableParentIsAnIoError) {
  const testing::TempDir root;
  // A regular file named .kelm makes it impossible to create conflicts/ below it, which gives a
  // failure that does not depend on permissions.
  root.write(".kelm", "a file where a directory belongs");
  auto written = render_conflict_markers(conflict({}), root.path());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, error::MergeError::Kind::Io);
}

}  // namespace
}  // namespace kelm::merge::output
