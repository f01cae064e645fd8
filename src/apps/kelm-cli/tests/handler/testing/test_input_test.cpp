// Where a test run reads and writes: the files of a mod, its root and name, and the output
// directory's rules.
#include "kelm_cli/cli/handler/testing/output_dir.h"
#include "kelm_cli/cli/handler/testing/test_files.h"
#include "kelm_cli/cli/handler/testing/test_input.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::TempDir;

// Works on the path text alone, so links are not resolved, and keeps the order it is given, which
// the sorting test depends on.
std::vector<std::string> relative_to(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.lexically_relative(root).string());
  return out;
}

TEST(TestFiles, OnlyTxtFilesSortedComponentByComponent) {
  TempDir tmp;
  // Near misses are mixed in: an upper-case extension, a .bak suffix, a file outside both
  // directories, and a directory named e.txt, which must be entered and not listed itself.
  for (const char* file : {"events/b.txt", "events/a.txt", "events/a/x.txt", "events/B.txt", "events/c.TXT",
                           "events/d.txt.bak", "events/e.txt/inner.txt", "tests/t.txt", "common/c.txt"})
    tmp.write(file, "");
  fs::create_symlink(tmp / "common/c.txt", tmp / "events/link.txt");
  fs::create_directory_symlink(tmp / "common", tmp / "events/linked_dir");
  const auto events = list_event_files(tmp.path());
  ASSERT_TRUE(events.has_value()) << events.error();
  // Comparing by component puts the directory "a" before "a.txt". Comparing whole strings would
  // swap them, since "." sorts before "/". Upper-case B comes first because the comparison goes by
  // character code.
  EXPECT_EQ(relative_to(*events, tmp.path()),
            (std::vector<std::string>{"events/B.txt", "events/a/x.txt", "events/a.txt", "events/b.txt",
                                      "events/e.txt/inner.txt"}));
  EXPECT_EQ(relative_to(list_test_files(tmp.path()).value(), tmp.path()), std::vector<std::string>{"tests/t.txt"});
}

TEST(TestFiles, MissingDirectoryIsEmptyALinkedOneRefused) {
  TempDir tmp;
  // A mod without an events directory is no error; it simply has no event files.
  EXPECT_EQ(list_event_files(tmp.path()).value(), std::vector<fs::path>{});
  // The link target holds a .txt file, so following the link would give a list with one entry
  // where an error is expected.
  tmp.write("real/a.txt", "");
  fs::create_directory_symlink(tmp / "real", tmp / "events");
  fs::create_directory_symlink(tmp / "real", tmp / "tests");
  EXPECT_EQ(list_event_files(tmp.path()).error(), "events directory must not be a symlink");
  EXPECT_EQ(list_test_files(tmp.path()).error(), "tests directory must not be a symlink");
}

TEST(TestInput, EventsAncestorGivesTheModRoot) {
  struct Row {
    const char* file;
    const char* root;
  };
  // The nearest events directory above the file decides, and its parent is the root:
  // /m/events/x/events/a.txt gives /m/events/x, not /m. With no such directory above it, the
  // file's own directory is the root.
  for (const Row& row : {Row{"/m/events/a.txt", "/m"}, Row{"/m/events/sub/a.txt", "/m"},
                         Row{"/m/common/a.txt", "/m/common"}, Row{"/events/a.txt", "/"},
                         Row{"/m/events/x/events/a.txt", "/m/events/x"}, Row{"/a.txt", "/"}}) {
    EXPECT_EQ(find_events_ancestor(row.file), fs::path(row.root)) << row.file;
  }
}

TEST(TestInput, ModNameFromTheDescriptorOrTheDirectory) {
  struct Row {
    const char* descriptor;  // null: no descriptor.mod
    const char* name;
  };
  // A name that is blank or contains "::" gives way to the directory name. A name whose value is a
  // block is passed over for the next one, and a stray brace later in the file does not lose a
  // name already read.
  for (const Row& row : {Row{"name = \"Real Name\"\n", "Real Name"}, Row{"name = \"   \"\n", "my_mod"},
                         Row{"name = \"a::b\"\n", "my_mod"}, Row{nullptr, "my_mod"},
                         Row{"name = { x }\nname = \"Second\"\n", "Second"},
                         Row{"version = \"1\"\nname = Bare\n} broken\n", "Bare"}}) {
    TempDir tmp;
    fs::create_directory(tmp / "my_mod");
    if (row.descriptor) tmp.write("my_mod/descriptor.mod", row.descriptor);
    EXPECT_EQ(test_mod_name(tmp / "my_mod"), row.name) << (row.descriptor ? row.descriptor : "none");
  }
}

TEST(OutputDir, Rules) {
  struct Row {
    const char* name;
    const char* out;    // relative to the temporary directory
    std::string error;  // empty: accepted; "{}" stands for the temporary directory
  };
  // "empty/../mod/x" is judged by where it ends up, inside the mod. "link/../x" would fold to the
  // free path x, yet it is refused with the link named, so links are looked for before the dots
  // are folded away.
  for (const Row& row : {
           Row{"new", "out/new", ""},
           Row{"empty", "empty", ""},
           Row{"hidden_file", "hidden", "test output must be new or empty: {}/hidden"},
           Row{"file", "file.txt", "test output must be new or empty: {}/file.txt"},
           Row{"mod_root", "mod", "test output must be outside the source mod"},
           Row{"inside_mod", "mod/out", "test output must be outside the source mod"},
           Row{"dot_dot_back_into_mod", "empty/../mod/x", "test output must be outside the source mod"},
           Row{"through_link", "link/../x", "output must not traverse a symlink: {}/link"},
           Row{"under_file", "file.txt/x", "cannot inspect output component {}/file.txt/x: Not a directory (os error 20)"},
       }) {
    // Each row gets a fresh directory, because an accepted row leaves its output directory behind.
    TempDir tmp;
    // Resolved so that the only link on the way is the one made below, and so that the paths in
    // messages match.
    const fs::path base = fs::canonical(tmp.path());
    fs::create_directories(base / "mod");
    fs::create_directories(base / "empty");
    tmp.write("hidden/.keep", "");
    tmp.write("file.txt", "");
    fs::create_directory_symlink(base / "empty", base / "link");
    const auto prepared = prepare_output_dir(base / row.out, base / "mod");
    if (row.error.empty()) {
      ASSERT_TRUE(prepared.has_value()) << row.name << ": " << prepared.error();
      // The returned path has its dots folded, and the directory exists by the time the call
      // returns.
      EXPECT_EQ(*prepared, (base / row.out).lexically_normal()) << row.name;
      EXPECT_TRUE(fs::is_directory(*prepared)) << row.name;
    } else {
      ASSERT_FALSE(prepared.has_value()) << row.name;
      std::string expected = row.error;
      // The temporary path is known only at run time, so it is filled in here. Rows about the
      // source mod have no placeholder and are compared as they stand.
      if (const auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, base.string());
      EXPECT_EQ(prepared.error(), expected) << row.name;
    }
  }
  EXPECT_EQ(prepare_output_dir("", "/m").error(), "cannot make an empty path absolute");
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
