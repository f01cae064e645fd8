/*
 * Checks reading mod descriptors in two layers: a raw parser that turns bytes into fields or an
 * error text, and file loaders that add the path and an error kind. The mod loader also checks
 * replace_path values, which the launcher loader leaves alone. Symlinks, directories and pipes are
 * refused. A last test loads descriptors from a directory named by an environment variable and is
 * skipped when that is unset.
 */
#include "kelm/playset/descriptor/load_descriptor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>

#include "kelm/playset/descriptor/raw_descriptor.h"
#include "testing/temp_dir.h"

namespace kelm::playset::descriptor {
namespace {

using kelm::testing::TempDir;
namespace stdfs = std::filesystem;

TEST(RawDescriptor, ReadsFields) {
  // The C++ literal puts two backslashes between history and provinces and single ones into the
  // Windows path, and both come back unchanged: the raw reader leaves backslashes alone. Repeated
  // replace_path lines add up in file order, and the unknown key does no harm.
  auto raw = parse_raw_descriptor(
      "# comment\nname = \"My Mod\"\nversion = \"1.2\"\ntags = { \"Gameplay\" Historical }\n"
      "dependencies = { \"Base Mod\" }\nremote_file_id = \"123\"\nsupported_version = \"1.37.*\"\n"
      "replace_path = \"common/ideas\"\nreplace_path = \"history\\\\provinces\"\nreplace_path = events\n"
      "path = \"C:\\Users\\me\\mod\"\npicture = \"thumbnail.png\"\nunknown = { a = b }\n");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->name, "My Mod");
  EXPECT_EQ(raw->version, "1.2");
  EXPECT_EQ(raw->tags, (std::vector<std::string>{"Gameplay", "Historical"}));
  EXPECT_EQ(raw->dependencies, (std::vector<std::string>{"Base Mod"}));
  EXPECT_EQ(raw->remote_file_id, "123");
  EXPECT_EQ(raw->supported_version, "1.37.*");
  EXPECT_EQ(raw->replace_path, (std::vector<std::string>{"common/ideas", "history\\\\provinces", "events"}));
  EXPECT_EQ(raw->path, "C:\\Users\\me\\mod");
}

TEST(RawDescriptor, AbsentFieldsAndEncodings) {
  auto empty = parse_raw_descriptor("version = 1\n");
  ASSERT_TRUE(empty);
  // An absent name is an empty string, while an absent path is an empty optional and can be told
  // apart.
  EXPECT_EQ(empty->name, "");
  EXPECT_TRUE(empty->tags.empty());
  EXPECT_FALSE(empty->path);

  // windows-1252: E9 is é.
  EXPECT_EQ(parse_raw_descriptor("name = \"Caf\xe9\"\n")->name, "Caf\xc3\xa9");
  EXPECT_EQ(parse_raw_descriptor("path = \"C:/caf\xe9\"\n")->path, "C:/caf\xc3\xa9");
  // A byte-order mark is dropped.
  EXPECT_EQ(parse_raw_descriptor("\xEF\xBB\xBFname = \"A\"\n")->name, "A");

  // Comparison operators in place of `=`.
  EXPECT_EQ(parse_raw_descriptor("path > \"mod/x\"\n")->path, "mod/x");
  EXPECT_EQ(parse_raw_descriptor("path >= \"mod/y\"\n")->path, "mod/y");
  EXPECT_EQ(parse_raw_descriptor("path != \"mod/z\"\n")->path, "mod/z");
}

TEST(RawDescriptor, Errors) {
  const std::string not_scalar = "deserialize error: unsupported deserializer method: not a scalar";
  // name, tags and path may appear once, unlike replace_path. Where a column is given it is that
  // of the text at fault: in tags = { a = b } it is the b at 14.
  const struct {
    std::string text;
    std::string message;  // exact, or a prefix when it ends in "…"
  } cases[] = {
      {"name = \"a\"\nname = \"b\"\n", "duplicate field `name`"},
      {"tags = { a }\ntags = { b }\n", "duplicate field `tags`"},
      {"path = \"a\"\npath = \"b\"\n", "duplicate field `path`"},
      {"path = { a }\n", not_scalar},
      {"replace_path = { a }\n", not_scalar},
      {"path = { \xe9 }\n", not_scalar},  // the windows-1252 reading fails alike
      {"name = { a }\n", "line 1, column 8: invalid type: block, expected a string for `name`"},
      {"tags = a\n", "line 1, column 8: invalid type: scalar `a`, expected a sequence for `tags`"},
      {"tags = { a = b }\n", "line 1, column 14: invalid type: map, expected a sequence for `tags`"},
      {"name = \"unterminated\n", "line 1, column 8: …"},
      {"name = { a\n", "line …"},
      {"}\n", "line 1, column 1: …"},
  };
  for (const auto& c : cases) {
    auto raw = parse_raw_descriptor(c.text);
    ASSERT_FALSE(raw) << c.text;
    if (c.message.ends_with("…")) {
      // The ellipsis is three bytes in UTF-8, so that many are cut off to leave the prefix.
      EXPECT_TRUE(raw.error().starts_with(c.message.substr(0, c.message.size() - 3))) << c.text << " -> " << raw.error();
    } else {
      EXPECT_EQ(raw.error(), c.message) << c.text;
    }
  }
}

TEST(LoadDescriptor, ReplacePathsAreGameDirectories) {
  TempDir dir;
  const auto path = dir.write("mod/descriptor.mod",
                              "name = \"M\"\nreplace_path = \"common/ideas\"\nreplace_path = \"events\"\n"
                              "replace_path = \"history\\provinces\"\n");
  // The file holds one backslash between history and provinces; it counts as a separator here and
  // comes out as a slash, where the raw parser would keep it.
  auto d = load_descriptor(path);
  ASSERT_TRUE(d) << d.error().display();
  ASSERT_EQ(d->replace_path.size(), 3u);
  EXPECT_EQ(d->replace_path[0].as_str(), "common/ideas");
  EXPECT_EQ(d->replace_path[1].as_str(), "events");
  EXPECT_EQ(d->replace_path[2].as_str(), "history/provinces");

  const auto bad = dir.write("bad/descriptor.mod", "name = \"M\"\nreplace_path = \"common/../events\"\n");
  auto refused = load_descriptor(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ParseError::Kind::ReplacePath);
  EXPECT_EQ(refused.error().display(),
            bad.string() + ": replace_path \"common/../events\" is not a directory under the game root: it has a `..` component");
  // A launcher file does not check them.
  EXPECT_EQ(load_launcher_descriptor(bad)->name, "M");

  const auto broken = dir.write("broken/descriptor.mod", "name = \"a\"\nname = \"b\"\n");
  // A failure of the raw parser becomes kind Format, and display puts the file path before its
  // text.
  EXPECT_EQ(load_descriptor(broken).error().kind, ParseError::Kind::Format);
  EXPECT_EQ(load_descriptor(broken).error().display(), broken.string() + ": duplicate field `name`");
}

TEST(LoadDescriptor, OnlyRegularFilesWithoutLinks) {
  TempDir dir;
  const auto real = dir.write("real.mod", "name = \"Real\"\npath = \"mod/real\"\n");
  const auto link = dir / "link.mod";
  stdfs::create_symlink(real, link);
  EXPECT_EQ(load_launcher_descriptor(real)->path, "mod/real");

  // The link is refused although its target was loaded just above. The path shows up twice because
  // display adds it to a message that already has it.
  auto via_link = load_descriptor(link);
  ASSERT_FALSE(via_link);
  EXPECT_EQ(via_link.error().kind, ParseError::Kind::Io);
  EXPECT_EQ(via_link.error().display(),
            link.string() + ": descriptor must be a regular file, not a symlink: " + link.string());

  stdfs::create_directories(dir / "folder.mod");
  EXPECT_EQ(read_descriptor_bytes(dir / "folder.mod").error().message,
            "descriptor must be a regular file, not a symlink: " + (dir / "folder.mod").string());
  const auto fifo = dir / "fifo.mod";
  // Opening a pipe for reading normally blocks until a writer appears, so the read must refuse it
  // without waiting or this test hangs.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_descriptor_bytes(fifo).error().message, "descriptor must be a regular file, not a symlink: " + fifo.string());

  auto absent = load_descriptor(dir / "absent.mod");
  EXPECT_EQ(absent.error().kind, ParseError::Kind::Io);
  EXPECT_EQ(absent.error().message, "No such file or directory (os error 2)");
}

TEST(LoadDescriptor, RealModDescriptorsLoad) {
  const char* root = std::getenv("KELM_REALDATA");
  // GTEST_SKIP leaves the test, so root is not null below.
  if (!root) GTEST_SKIP() << "KELM_REALDATA is not set";
  int loaded = 0;
  for (const auto& entry : stdfs::directory_iterator(root)) {
    const auto descriptor = entry.path() / "descriptor.mod";
    // is_regular_file follows links, so a linked descriptor gets past this check and is then
    // refused by load_descriptor.
    if (!stdfs::is_regular_file(descriptor)) continue;
    auto d = load_descriptor(descriptor);
    EXPECT_TRUE(d) << d.error().display();
    if (d) std::cout << entry.path().filename().string() << ": \"" << d->name << "\", " << d->replace_path.size()
                     << " replace_path\n";
    // Counts the files tried, whether or not they loaded.
    ++loaded;
  }
  std::cout << loaded << " real descriptors\n";
}

}  // namespace
}  // namespace kelm::playset::descriptor
