/*
 * Checks which keys and paths the EU4 profile accepts and how the content root walk goes through a
 * mod tree on disk. The key and path tests are plain tables of text and expected answer. The walk
 * tests share a fixture that builds a small tree before each test and deletes it afterwards, so a
 * test may change its tree freely.
 */
#include "kelm/game/eu4/profile/content_root_walk.h"
#include "kelm/game/eu4/profile/eu4.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelm::game::eu4::profile {
namespace {

namespace fs = std::filesystem;

TEST(Eu4Profile, GameKeys) {
  // Outer blanks, Unicode ones included, and letter case are ignored, and hyphens are accepted.
  // Inner spaces are not, so "europa universalis 4" fails.
  const std::vector<std::pair<std::string, bool>> cases = {
      {" EU4 ", true},
      {"Europa-Universalis-4", true},
      {"europauniversalis4", true},
      {"\xC2\xA0" "eu4\xE3\x80\x80", true},  // no-break space and ideographic space
      {"eu", false},
      {"europa universalis 4", false},
      {"", false},
      {"   ", false},
      {"eu4x", false},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(Eu4::from_key(key), expected) << key;
}

TEST(Eu4Profile, LoadableContentPaths) {
  // The content root must be the first component, in any letter case, with something below it:
  // "common" alone and "src/common/x.txt" both fail.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"common", false},
      {"descriptor.mod", false},
      {"src/common/x.txt", false},
      {"common/x.txt", true},
      {"Common/x.txt", true},
      {"COMMON/x.txt", true},
      {"Localisation/english/x.yml", true},
      {"tweakergui/x.txt", true},
      {"localization/x.yml", false},
      {"music_async/a/b.ogg", true},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(Eu4::is_loadable_content_path(*model::game_path::GamePath::parse(path)), expected) << path;
  }
}

class ContentRootWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate
    // directories.
    root_ = fs::temp_directory_path() / ("kelm-walk-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(root_);
    for (const char* dir : {"common/ideas", "Events", ".git/objects", "images"}) fs::create_directories(root_ / dir);
    for (const char* file : {"common/ideas/a.txt", "Events/e.txt", ".git/HEAD", "images/i.png", "descriptor.mod"}) {
      std::ofstream(root_ / file) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ContentRootWalk, EntersOnlyContentRootsAtTheFirstLevel) {
  std::vector<std::string> seen;
  for (const WalkEntry& e : walk_content_roots(root_)) seen.push_back(e.depth == 0 ? "." : fs::relative(e.path, root_).generic_string());
  // The walk goes level by level: the root, then its content roots, then their children. Within a
  // level the order is by bytes, which puts "Events" before "common". The files and folders of the
  // root that are not content roots are absent.
  const std::vector<std::string> expected = {".", "Events", "common", "Events/e.txt", "common/ideas", "common/ideas/a.txt"};
  EXPECT_EQ(seen, expected);
}

TEST_F(ContentRootWalk, DoesNotFollowSymbolicLinks) {
  // The link sits inside a content root because images itself is not entered, so i.png could turn
  // up just by following the link.
  fs::create_directory_symlink(root_ / "images", root_ / "common" / "linked");
  bool saw_link = false;
  for (const WalkEntry& e : walk_content_roots(root_)) {
    EXPECT_EQ(e.path.string().find("i.png"), std::string::npos);
    if (e.path.filename() == "linked") {
      saw_link = true;
      EXPECT_FALSE(e.is_directory);
    }
  }
  // Without this the test would also pass if the walk dropped the link altogether.
  EXPECT_TRUE(saw_link);
}

}  // namespace
}  // namespace kelm::game::eu4::profile
