#include "kelm/plugin/paths/paths.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace kelm::plugin::paths {
namespace {

namespace fs = std::filesystem;

std::string checked_text(const fs::path& data_root) {
  const auto root = checked_store_root(data_root);
  return root ? root->string() : root.error().display();
}

TEST(PluginPaths, CheckedStoreRootRefusesWhatIsNotARealDirectoryInside) {
  testing::TempDir dir;
  const fs::path canonical = fs::canonical(dir.path());
  const fs::path outside = dir.write("outside/store/.keep", "").parent_path().parent_path();

  // A missing data root gives the path below it as passed, and nothing is created.
  EXPECT_EQ(checked_text(dir / "absent"), (dir / "absent/plugins/store").string());
  EXPECT_FALSE(fs::exists(dir / "absent"));

  dir.write("file-root", "");
  EXPECT_EQ(checked_text(dir / "file-root"), "plugin data root is not a directory");

  fs::create_directory(dir / "empty");
  EXPECT_EQ(checked_text(dir / "empty"), (canonical / "empty/plugins/store").string());
  EXPECT_TRUE(fs::is_empty(dir / "empty"));

  const struct {
    std::string name;
    void (*make)(const fs::path& root, const fs::path& outside);
    std::string expected;  // relative to the canonical data root, or an error text
  } cases[] = {
      {"plugins as a link", [](const fs::path& r, const fs::path& o) { fs::create_directory_symlink(o, r / "plugins"); },
       "installed artifact links are not supported"},
      {"plugins as a dangling link",
       [](const fs::path& r, const fs::path&) { fs::create_directory_symlink(r / "nowhere", r / "plugins"); },
       "installed artifact links are not supported"},
      {"plugins as a file", [](const fs::path& r, const fs::path&) { std::ofstream(r / "plugins") << "x"; },
       "installed artifact is not a directory"},
      {"store as a link",
       [](const fs::path& r, const fs::path& o) {
         fs::create_directory(r / "plugins");
         fs::create_directory_symlink(o / "store", r / "plugins/store");
       },
       "installed artifact links are not supported"},
      {"store as a file",
       [](const fs::path& r, const fs::path&) {
         fs::create_directory(r / "plugins");
         std::ofstream(r / "plugins/store") << "x";
       },
       "installed artifact is not a directory"},
      {"store absent", [](const fs::path& r, const fs::path&) { fs::create_directory(r / "plugins"); },
       "plugins/store"},
      {"store present",
       [](const fs::path& r, const fs::path&) { fs::create_directories(r / "plugins/store"); }, "plugins/store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / ("root-" + std::to_string(&c - cases));
    fs::create_directory(root);
    c.make(root, outside);
    const std::string expected =
        c.expected.starts_with("plugins") ? (fs::canonical(root) / c.expected).string() : c.expected;
    EXPECT_EQ(checked_text(root), expected);
  }
}

TEST(PluginPaths, ALinkedDataRootIsFollowed) {
  // Only "plugins" and "store" must be real directories; the data root may be reached through
  // a link, and the store is then named by its canonical path.
  testing::TempDir dir;
  fs::create_directories(dir / "real/plugins/store");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  EXPECT_EQ(checked_text(dir / "linked"), (fs::canonical(dir / "real") / "plugins/store").string());
}

TEST(PluginPaths, PrepareStoreRootCreatesOnceAndReturnsTheCanonicalPath) {
  testing::TempDir dir;
  const auto first = prepare_store_root(dir / "data/deeper");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, fs::canonical(dir / "data/deeper/plugins/store"));
  const auto second = prepare_store_root(dir / "data/deeper");
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(checked_store_root(dir / "data/deeper").value(), *first);

  fs::create_directories(dir / "other");
  fs::create_directories(dir / "linked-data");
  fs::create_directory_symlink(dir / "other", dir / "linked-data/plugins");
  EXPECT_EQ(prepare_store_root(dir / "linked-data").error().display(), "installed artifact links are not supported");
}

}  // namespace
}  // namespace kelm::plugin::paths
