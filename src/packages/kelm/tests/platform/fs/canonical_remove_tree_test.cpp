/*
 * Builds small directory trees with symbolic links and checks two operations on them: resolving a
 * path whose tail may not exist, and removing a tree. Both turn on how links are treated:
 * resolution goes through a link in the part that exists, while removal takes the link itself and
 * leaves its target alone. Each test makes its own temporary directory, so no state passes between
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelm/platform/fs/canonical.h"
#include "kelm/platform/fs/remove_tree.h"
#include "testing/temp_dir.h"

namespace kelm::platform::fs {
namespace {

TEST(CanonicalizeExistingPrefix, MissingTailIsAppendedLexically) {
  kelm::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "real" / "dir");
  std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
  // The temporary directory's own path may run through a link, so expected paths start from its
  // canonical form while the inputs keep the raw one.
  const std::filesystem::path base = *canonical_path(tmp.path());
  struct Case {
    std::filesystem::path input;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {tmp / "real" / "dir", base / "real" / "dir"},
      {tmp / "link" / "dir" / "a" / "b", base / "real" / "dir" / "a" / "b"},
      // The ".." among the missing components drops the one before it, not a link's target.
      {tmp / "link" / "dir" / "a" / ".." / "b", base / "real" / "dir" / "b"},
      {tmp / "real" / "." / "x", base / "real" / "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.string());
    auto got = canonicalize_existing_prefix(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    EXPECT_EQ(*got, c.expected);
  }
  // An empty path is an error; it does not stand for the current directory.
  EXPECT_FALSE(canonicalize_existing_prefix("").has_value());
}

TEST(RemoveTree, LinksInsideAreUnlinkedNeverFollowed) {
  kelm::testing::TempDir tmp;
  std::filesystem::create_directories(tmp / "outside");
  std::ofstream(tmp / "outside" / "precious.txt") << "p";
  std::filesystem::create_directories(tmp / "tree" / "sub");
  std::ofstream(tmp / "tree" / "sub" / "f.txt") << "f";
  std::filesystem::create_directory_symlink(tmp / "outside", tmp / "tree" / "sub" / "to-outside");
  std::filesystem::create_symlink(tmp / "outside" / "precious.txt", tmp / "tree" / "file-link");
  ASSERT_TRUE(remove_tree(tmp / "tree").has_value());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp / "tree")));
  EXPECT_TRUE(std::filesystem::exists(tmp / "outside" / "precious.txt"));
  // A link given as the tree itself goes, its target stays.
  std::filesystem::create_directory_symlink(tmp / "outside", tmp / "top-link");
  ASSERT_TRUE(remove_tree(tmp / "top-link").has_value());
  // symlink_status looks at the link itself. A plain exists() would follow a surviving link to
  // "outside".
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp / "top-link")));
  EXPECT_TRUE(std::filesystem::exists(tmp / "outside" / "precious.txt"));
  // A tree that is already gone counts as success, so a removal can be repeated.
  EXPECT_TRUE(remove_tree(tmp / "never-existed").has_value());
}

}  // namespace
}  // namespace kelm::platform::fs
