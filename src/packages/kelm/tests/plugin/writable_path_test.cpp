/*
 * Checks how runtime paths are turned into text and how writable paths are kept out of the game
 * directory. The location check resolves the nearest ancestor that exists, so links are followed
 * and a target need not exist yet.
 */
#include "kelm/plugin/deployment/writable_path.h"

#include <gtest/gtest.h>

#include "testing/scoped_cwd.h"
#include "testing/temp_dir.h"

namespace kelm::plugin::deployment {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives success and failure one string form, so a table row can hold either.
std::string outcome(const std::expected<void, IoError>& result) { return result ? "ok" : result.error().display(); }

TEST(PathText, LongPathPrefixesAndUnicode) {
  // For a network path the `UNC` part goes too, but the two leading backslashes stay. The bare
  // `\\?` is not a complete prefix and is left alone.
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {R"(\\?\C:\x)", R"(C:\x)"},
      {R"(\\?\UNC\srv\share)", R"(\\srv\share)"},
      {"/tmp/x", "/tmp/x"},
      {R"(\\?)", R"(\\?)"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_text(c.path).value(), c.text) << c.path;
  // The byte 0xFF never occurs in valid UTF-8.
  EXPECT_EQ(path_text("/tmp/\xFF").error().display(), "runtime path is not Unicode");
}

TEST(EnsureOutsideGame, JudgedByTheDeepestExistingAncestor) {
  TempDir t;
  const fs::path game = t / "g";
  fs::create_directories(game / "sub");
  fs::create_directories(t / "h");
  fs::create_directories(t / "gx");
  // This link sits outside the game but leads into it, so comparing path texts alone would wrongly
  // accept `h/l/new`.
  fs::create_directory_symlink(game, t / "h" / "l");
  const std::string inside = "writable paths must be outside the game installation";
  // For `h/new/deeper` the nearest existing ancestor is `h`, which is outside. For `h/l/new` it is
  // the link, which resolves to the game.
  const struct {
    fs::path path;
    std::string outcome;
  } cases[] = {
      {game / "sub" / "new", inside},
      {game, inside},
      {t / "h" / "new" / "deeper", "ok"},
      {t / "gx" / "new", "ok"},  // a name that merely starts like the game's
      {t / "h" / "l", inside},
      {t / "h" / "l" / "new", inside},
      {t / "h" / "l" / ".." / "x", "writable paths cannot contain parent traversal"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(ensure_outside_game(game, c.path)), c.outcome) << c.path;

  // Checked before the game root is even looked at.
  EXPECT_EQ(outcome(ensure_outside_game(t / "missing", "a/../b")), "writable paths cannot contain parent traversal");
  // Without a parent step in the path, the missing game root is reached and reported as not found.
  EXPECT_TRUE(ensure_outside_game(t / "missing", t / "h").error().not_found());
}

TEST(EnsureOutsideGame, RelativePathsWithNoExistingAncestorAreJudgedByTheCurrentDirectory) {
  TempDir t;
  fs::create_directories(t / "g");
  fs::create_directories(t / "h");
  {
    // The inner block ends this guard before the second one is created, so the same `x/y` is
    // judged from two directories: under `g` it is inside, under `h` it is not.
    const testing::ScopedCurrentDir cwd(t / "g");
    EXPECT_EQ(outcome(ensure_outside_game(t / "g", "x/y")), "writable paths must be outside the game installation");
  }
  const testing::ScopedCurrentDir cwd(t / "h");
  EXPECT_EQ(outcome(ensure_outside_game(t / "g", "x/y")), "ok");
}

}  // namespace
}  // namespace kelm::plugin::deployment
