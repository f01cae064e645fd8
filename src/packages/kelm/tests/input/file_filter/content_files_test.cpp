/*
 * Checks which files of a mod or base game directory count as loadable content. FileFilter decides
 * on a relative path from its content root and the ignore patterns, and collect_content_files
 * walks a real directory, applies the filter and returns sorted relative paths. walk_entry is the
 * adapter that turns one step of the walk into a typed entry or an error. The listing tests build
 * small trees on disk to show what is skipped quietly and what makes the whole listing fail.
 */
#include "kelm/input/file_filter/content_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace kelm::input::file_filter {
namespace {

using kelm::testing::TempDir;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Streamed operands
// are evaluated when the check fails, so error() is not touched on success. After a failure the
// caller goes on with an empty filter.
FileFilter filter_of(std::vector<std::string> patterns) {
  auto filter = FileFilter::create(patterns);
  EXPECT_TRUE(filter.has_value()) << filter.error();
  return filter.value_or(FileFilter{});
}

TEST(FileFilter, AcceptsLoadableContentNotMatchedByAPattern) {
  struct Case {
    std::vector<std::string> patterns;
    const char* path;
    bool accepted;
  };
  // Without patterns the result depends on the path alone: it needs a content root and something
  // below it. With patterns, a match means ignored, so accepted is false. In the last two rows the
  // C++ literal \"\\\\*\" is the pattern \\*, a literal star: it ignores the file named *.dds and
  // leaves a.dds accepted.
  const Case cases[] = {
      {{}, "common/ideas/a.txt", true},
      {{}, "Common/ideas/a.txt", true},  // content roots ignore ASCII case
      {{}, "descriptor.mod", false},     // nothing directly in the root
      {{}, "source/a.txt", false},
      {{}, "common", false},
      {{"common/*.txt"}, "common/a/b.txt", false},  // the star crosses '/'
      {{"common/*.txt"}, "common/X.TXT", false},    // matching ignores case
      {{"common/*.txt"}, "common/a/b.yml", true},
      {{"events/?.txt"}, "events/a.txt", false},
      {{"events/?.txt"}, "events/ab.txt", true},
      {{"events/{a,}.txt"}, "events/.txt", true},  // no empty alternatives
      {{"events/{a,}.txt"}, "events/a.txt", false},
      {{"gfx/\\*.dds"}, "gfx/*.dds", false},
      {{"gfx/\\*.dds"}, "gfx/a.dds", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filter_of(c.patterns).accepts(c.path), c.accepted) << c.path;
  }
  EXPECT_EQ(filter_of({"a", "b"}).pattern_count(), 2u);
  EXPECT_EQ(FileFilter{}.pattern_count(), 0u);
}

TEST(FileFilter, AnUnclosedClassNamesThePattern) {
  const std::vector<std::string> patterns = {"common/*.txt", "events/[ab.txt"};
  // One bad pattern fails the whole set, and the message quotes that pattern rather than the valid
  // one before it.
  auto filter = FileFilter::create(patterns);
  ASSERT_FALSE(filter.has_value());
  // rfind with position 0 can match at the start alone, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(filter.error().rfind("failed to parse extra_ignore_patterns pattern \"events/[ab.txt\": ", 0), 0u) << filter.error();
}

TEST(ContentFiles, ListsRegularFilesBelowContentDirectoriesSorted) {
  TempDir mod;
  mod.write("Common/ideas/b.txt", "x");
  mod.write("common/ideas/a.txt", "x");
  mod.write("events/e.txt", "x");
  mod.write("thumbnail.png", "x");
  mod.write("descriptor.mod", "x");
  mod.write("source/notes/a.txt", "x");
  // descriptor.mod is left out even inside a content directory. That name is compared with case,
  // unlike the content roots, so Descriptor.mod below is listed.
  mod.write("common/descriptor.mod", "x");
  mod.write("common/Descriptor.mod", "x");
  std::filesystem::create_directories(mod / "history/empty");
  // Links are neither listed nor followed: this one names a regular file that is already listed,
  // and linked_dir below would otherwise bring in inner/x.txt.
  std::filesystem::create_symlink(mod / "events/e.txt", mod / "events/link.txt");
  std::filesystem::create_directories(mod / "elsewhere/inner");
  mod.write("elsewhere/inner/x.txt", "x");
  std::filesystem::create_directory_symlink(mod / "elsewhere", mod / "common/linked_dir");

  auto files = collect_content_files(mod.path(), FileFilter{}, "123");
  ASSERT_TRUE(files.has_value()) << files.error().display();
  // Sorting is by byte value, so capitals come first: Common before common, and Descriptor.mod
  // before ideas.
  const std::vector<std::string> expected = {"Common/ideas/b.txt", "common/Descriptor.mod", "common/ideas/a.txt", "events/e.txt"};
  EXPECT_EQ(*files, expected);

  // The star crosses '/' and matching ignores case, so this one pattern removes common/ideas/a.txt
  // and Common/ideas/b.txt alike.
  auto filtered = collect_content_files(mod.path(), filter_of({"common/*"}), "123");
  ASSERT_TRUE(filtered.has_value());
  EXPECT_EQ(*filtered, std::vector<std::string>{"events/e.txt"});

  // A directory with no content roots gives an empty list, not an error.
  TempDir bare;
  bare.write("readme.txt", "x");
  auto none = collect_content_files(bare.path(), FileFilter{}, std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(ContentFiles, AnUnportableNameFailsTheListingEvenWhenIgnored) {
  for (const char* name : {"common/a\\b.txt", "common/a:b.txt"}) {
    TempDir mod;
    mod.write(name, "x");
    // The second filter would ignore the file, yet the listing still fails: an ignore pattern
    // cannot hide a name that has no portable form.
    for (const FileFilter& filter : {FileFilter{}, filter_of({"common/**"})}) {
      auto files = collect_content_files(mod.path(), filter, "42");
      ASSERT_FALSE(files.has_value()) << name;
      ASSERT_TRUE(files.error().unportable.has_value());
      EXPECT_EQ(files.error().io.code(), std::errc::illegal_byte_sequence);
      const std::string text = files.error().display();
      EXPECT_EQ(text.rfind("mod 42: " + (mod / name).string() + " under root " + mod.path().string() + " has no portable game path: ", 0), 0u)
          << text;
    }
    // The last argument picks the message prefix: an id gives \"mod 42: \", and no id gives \"base
    // game: \".
    auto base = collect_content_files(mod.path(), FileFilter{}, std::nullopt);
    ASSERT_FALSE(base.has_value());
    EXPECT_EQ(base.error().display().rfind("base game: ", 0), 0u);
  }
}

TEST(ContentFiles, AnUnreadableDirectoryEndsTheListing) {
  // Permission bits do not stop root, so the mode of 0 set below would not produce the expected
  // error.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir mod;
  mod.write("common/locked/a.txt", "x");
  ::chmod((mod / "common/locked").c_str(), 0);
  // The mode is restored before any assertion, since a failing ASSERT would return and leave the
  // directory locked.
  auto files = collect_content_files(mod.path(), FileFilter{}, "7");
  ::chmod((mod / "common/locked").c_str(), 0755);
  ASSERT_FALSE(files.has_value());
  // An I/O failure leaves unportable unset, which is how callers tell it from a name problem.
  EXPECT_FALSE(files.error().unportable.has_value());
  EXPECT_EQ(files.error().io.code(), std::errc::permission_denied);
  EXPECT_NE(files.error().display().find("common/locked"), std::string::npos) << files.error().display();
}

TEST(ContentFiles, WalkEntryReportsTypesWithoutFollowingLinks) {
  TempDir dir;
  dir.write("f.txt", "x");
  std::filesystem::create_symlink(dir / "f.txt", dir / "l.txt");
  const game::eu4::profile::WalkStep file{game::eu4::profile::WalkEntry{dir / "f.txt", 1, false, true}};
  // Differs from the file entry in its path and last flag. The link must be reported as Symlink
  // although its target is a regular file.
  const game::eu4::profile::WalkStep link{game::eu4::profile::WalkEntry{dir / "l.txt", 1, false, false}};
  EXPECT_EQ(walk_entry(file)->type, EntryType::RegularFile);
  EXPECT_EQ(walk_entry(link)->type, EntryType::Symlink);
  // A step can carry an error instead of an entry; walk_entry has to pass its code on unchanged.
  const game::eu4::profile::WalkStep failed{std::unexpected(game::eu4::profile::WalkError{dir / "x", std::make_error_code(std::errc::permission_denied)})};
  auto error = walk_entry(failed);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().code(), std::errc::permission_denied);
}

}  // namespace
}  // namespace kelm::input::file_filter
