#include "kelm/plugin/store/package_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "package_builder.h"
#include "testing/scoped_cwd.h"
#include "testing/temp_dir.h"

namespace kelm::plugin::store {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::slurp;
using testing::TempDir;

TEST(ProxyName, LastComponentInLowerCase) {
  const struct {
    const char* path;
    bool proxy;
  } cases[] = {
      {"Mods\\DXGI.DLL", true}, {"a/b/version.dll", true}, {"d3d9.dll", true},     {"WinMM.dll", true},
      {"x/dinput8.dll", true},  {"dxgi.dll.bak", false},   {"mods/", false},       {"", false},
      {"dxgi.dll/", false},     {"xdxgi.dll", false},      {"dxgi.dll\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_proxy_name(c.path), c.proxy) << c.path;
}

TEST(PackageFiles, ReadOnlyOrdinaryFilesWithoutFollowingALink) {
  TempDir t;
  const fs::path file = t.write("f.bin", "abc");
  fs::create_symlink(file, t / "link");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_package_file(file).value(), bytes_of("abc"));

  const auto link = read_package_file(t / "link");
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind(), IoError::Kind::Os) << link.error().display();
  for (const fs::path& odd : {t.path(), t / "fifo"}) {  // a directory, and a FIFO no one writes to
    const auto read = read_package_file(odd);
    ASSERT_FALSE(read) << odd;
    EXPECT_EQ(read.error().display(), "package entry must be an ordinary file") << odd;
  }
}

TEST(PackageFiles, CopyCreateAndReplace) {
  TempDir t;
  const fs::path source = t.write("src.bin", "payload");
  ::chmod(source.c_str(), 0750);
  fs::create_symlink(source, t / "link");

  ASSERT_TRUE(copy_package_file(source, t / "copy.bin"));
  EXPECT_EQ(slurp(t / "copy.bin"), "payload");
  EXPECT_EQ(fs::status(t / "copy.bin").permissions(), fs::perms(0750));
  const auto exists = copy_package_file(source, t / "copy.bin");
  ASSERT_FALSE(exists);
  EXPECT_TRUE(exists.error().fs_error()->already_exists());
  EXPECT_FALSE(copy_package_file(t / "link", t / "from-link.bin"));
  EXPECT_EQ(copy_package_file(t.path(), t / "from-dir.bin").error().display(), "package entry must be an ordinary file");
  EXPECT_FALSE(fs::exists(t / "from-link.bin"));

  ASSERT_TRUE(create_package_file(t / "new.bin", bytes_of("one")));
  const auto again = create_package_file(t / "new.bin", bytes_of("two"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().fs_error()->already_exists());
  EXPECT_EQ(slurp(t / "new.bin"), "one");

  ASSERT_TRUE(replace_package_file(t / "new.bin", bytes_of("three")));
  EXPECT_EQ(slurp(t / "new.bin"), "three");
  EXPECT_EQ(testing::entry_names(t.path()), (std::vector<std::string>{"copy.bin", "link", "new.bin", "src.bin"}));
}

TEST(PackageFiles, ReplaceOfABareNameWorksInTheCurrentDirectory) {
  TempDir t;
  fs::create_directories(t / "work" / "busy" / "inside");
  const testing::ScopedCurrentDir cwd(t / "work");
  ASSERT_TRUE(replace_package_file("out.bin", bytes_of("x")));
  EXPECT_EQ(slurp(t / "work" / "out.bin"), "x");
  // A rename that fails (a directory in the way) takes its temporary file with it.
  EXPECT_FALSE(replace_package_file("busy", bytes_of("y")));
  EXPECT_EQ(testing::entry_names(t / "work"), (std::vector<std::string>{"busy", "out.bin"}));
}

}  // namespace
}  // namespace kelm::plugin::store
