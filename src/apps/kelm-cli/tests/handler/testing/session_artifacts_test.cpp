// Session directories on disk and the dependency mods found through the launcher's files.
#include "kelm_cli/cli/handler/testing/session_artifacts.h"

#include <gtest/gtest.h>

#include "kelm_test/compile/bundle_json.h"
#include "testing/temp_dir.h"

namespace kelm_cli::cli::handler::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::TempDir;
using kelm_annotation::value::GameDate;

// Covers two separate jobs: writing a compiled bundle into its session directory, and finding the
// mods a tested mod depends on. For the first, this helper supplies a minimal bundle in which just
// the file map varies, and the tests look at what is left on disk after success and after each
// refusal. For the second, the Dependencies fixture lays out mods and launcher files, and
// resolve_source_dependencies follows the names from descriptor to launcher file to the next
// descriptor. All of it happens under a temp directory made for the test.
kelm_test::compile::Bundle bundle_with(std::map<std::string, std::string> files) {
  const GameDate start{1444, 11, 11};
  return kelm_test::compile::Bundle{
      .run_id = "run1",
      .mod_name = "My Mod",
      .files = std::move(files),
      .launch = {.args = {}, .player = *kelm_annotation::value::Tag::parse("SWE"), .start_date = start, .end_date = start},
      .requires_ = {.start_date = start}};
}

TEST(SessionArtifacts, DirectoryNamesHaveAtLeastFourDigits) {
  // The index counts from zero and the name from one, padded to four digits: 41 gives 0042. Larger
  // numbers are not cut: 10000 gives the five digits 10001.
  EXPECT_EQ(session_dir_name(0), "session_0001");
  EXPECT_EQ(session_dir_name(41), "session_0042");
  EXPECT_EQ(session_dir_name(10000), "session_10001");
}

TEST(SessionArtifacts, WritesEveryFileThenBundleJson) {
  TempDir tmp;
  // The second path lies two directories deep, so the writer has to create the directories in
  // between.
  const auto bundle = bundle_with({{"commands.txt", "event a.1\n"}, {"test_mod/events/a.txt", "x = \"y\"\n"}});
  const auto written = write_session_bundle(bundle, "/mods/m", tmp / "session_0001");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, tmp / "session_0001" / "bundle.json");
  EXPECT_EQ(kelm::testing::slurp(tmp / "session_0001/test_mod/events/a.txt"), "x = \"y\"\n");
  EXPECT_EQ(kelm::testing::slurp(tmp / "session_0001/commands.txt"), "event a.1\n");
  // Reads the file back through the returned path, which therefore has to be that of bundle.json
  // itself.
  EXPECT_EQ(kelm::testing::slurp(*written), kelm_test::compile::bundle_file_text(bundle, "/mods/m"));
}

TEST(SessionArtifacts, WritingTwiceFailsAndChangesNothing) {
  TempDir tmp;
  const auto first = bundle_with({{"commands.txt", "first\n"}});
  ASSERT_TRUE(write_session_bundle(first, "/m", tmp / "s").has_value());
  // The same directory with different contents for the same file: an overwrite would be visible as
  // "second" in commands.txt.
  const auto again = write_session_bundle(bundle_with({{"commands.txt", "second\n"}}), "/m", tmp / "s");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "File exists (os error 17)");
  EXPECT_EQ(kelm::testing::slurp(tmp / "s/commands.txt"), "first\n");
  EXPECT_EQ(kelm::testing::slurp(tmp / "s/bundle.json"), kelm_test::compile::bundle_file_text(first, "/m"));
}

TEST(SessionArtifacts, RefusesWhatIsNotAPlainRelativePath) {
  struct Row {
    const char* path;
    const char* error;
  };
  // The second row steps up twice from one level down and so would land outside the session
  // directory. "./a.txt" would stay inside but is refused too, as the path has to be plain.
  // Joining an absolute path with fs::path drops the base, and an empty one names the directory
  // itself.
  for (const Row& row : {Row{"../escape/a.txt", "compiler produced an unsafe artifact path"},
                         Row{"test_mod/../../escape.txt", "compiler produced an unsafe artifact path"},
                         Row{"./a.txt", "compiler produced an unsafe artifact path"},
                         Row{"/abs.txt", "compiler produced an unsafe artifact path"},
                         Row{"", "compiler produced an unsafe artifact path"}}) {
    // Each row gets a fresh directory, so the listings below show that row's leftovers alone.
    // "out" is created here because the writer does not create a missing parent.
    TempDir tmp;
    fs::create_directory(tmp / "out");
    const auto written = write_session_bundle(bundle_with({{row.path, "x"}}), "/m", tmp / "out" / "s");
    ASSERT_FALSE(written.has_value()) << row.path;
    EXPECT_EQ(written.error(), row.error) << row.path;
    // The session directory itself, empty, and nothing beside it.
    EXPECT_EQ(kelm::testing::entry_names(tmp.path()), std::vector<std::string>{"out"}) << row.path;
    EXPECT_EQ(kelm::testing::entry_names(tmp / "out" / "s"), std::vector<std::string>{}) << row.path;
  }
}

TEST(SessionArtifacts, MissingParentOrPathNotUtf8) {
  TempDir tmp;
  // The session directory may be new, but its parent has to exist already.
  const auto no_parent = write_session_bundle(bundle_with({}), "/m", tmp / "missing" / "s");
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error(), "No such file or directory (os error 2)");
  const auto bad_root = write_session_bundle(bundle_with({{"commands.txt", "x"}}), "/mods/\xff", tmp / "s");
  ASSERT_FALSE(bad_root.has_value());
  EXPECT_EQ(bad_root.error(), "path contains invalid UTF-8 characters");
  // The bad root is noticed when bundle.json is due, after the other files were written. A
  // directory that has files but no bundle.json therefore comes from a write that did not finish.
  EXPECT_EQ(kelm::testing::entry_names(tmp / "s"), std::vector<std::string>{"commands.txt"});
}

// A user directory with launcher files and mods in it; each mod a descriptor.mod with its
// dependencies.
class Dependencies : public ::testing::Test {
 protected:
  // Creates a mod directory, with a descriptor unless told otherwise, and returns its path for use
  // in a launcher file. Dependencies are given by mod name, not by directory.
  fs::path mod(const std::string& dir, const std::vector<std::string>& dependencies, bool descriptor = true) {
    std::string text = "name = \"" + dir + "\"\n";
    if (!dependencies.empty()) {
      text += "dependencies = {";
      for (const std::string& d : dependencies) text += " \"" + d + "\"";
      text += " }\n";
    }
    if (descriptor) tmp_.write("mods/" + dir + "/descriptor.mod", text);
    // Needed when no descriptor is written, since the directory would otherwise not exist.
    fs::create_directories(tmp_ / "mods" / dir);
    return tmp_ / "mods" / dir;
  }
  // Registers a mod the way the launcher does. Dependencies are matched by the name inside the
  // file; the file's own name affects just whether and in what order it is considered.
  void launcher(const std::string& file, const std::string& name, const fs::path& path) {
    tmp_.write("user/mod/" + file, "name = \"" + name + "\"\npath = \"" + path.string() + "\"\n");
  }
  // Keeps the order of the found list, which the tests rely on: a dependency comes before the mod
  // that needs it.
  std::vector<std::string> found_names(const SourceDependencies& deps) {
    std::vector<std::string> names;
    for (const auto& [name, path] : deps.found) names.push_back(name);
    return names;
  }
  fs::path user() const { return tmp_ / "user"; }

  TempDir tmp_;
};

TEST_F(Dependencies, CycleIsWalkedOnceDependenciesFirst) {
  // The walk goes from tested to A to B and back to A, which is already being visited. B is thus
  // finished first and A second, and the tested mod is not in the list.
  const fs::path tested = mod("tested", {"A"});
  launcher("a.mod", "A", mod("a", {"B"}));
  launcher("b.mod", "B", mod("b", {"A"}));
  const SourceDependencies deps = resolve_source_dependencies(tested, user());
  EXPECT_EQ(found_names(deps), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(deps.found[0].second, tmp_ / "mods" / "b");
  EXPECT_TRUE(deps.missing.empty());
}

TEST_F(Dependencies, NamedTwiceListedOnce) {
  // A is walked first and brings in C, so C and A are listed; B finds C already there and adds
  // just itself. Gone is asked for by both tested and A but reported once.
  const fs::path tested = mod("tested", {"A", "B", "Gone"});
  launcher("a.mod", "A", mod("a", {"C", "Gone"}));
  launcher("b.mod", "B", mod("b", {"C"}));
  launcher("c.mod", "C", mod("c", {}));
  const SourceDependencies deps = resolve_source_dependencies(tested, user());
  EXPECT_EQ(found_names(deps), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(deps.missing, std::vector<std::string>{"Gone"});
}

TEST_F(Dependencies, TwoLauncherFilesWithOneNameTheFirstByFileNameWins) {
  const fs::path tested = mod("tested", {"A"});
  // The winner m.mod is written after z.mod, so the order of creation cannot explain the result.
  // a.MOD would sort before both but is passed over, because the extension has to be lower-case.
  launcher("z.mod", "A", mod("second", {}));
  launcher("m.mod", "A", mod("first", {}));
  launcher("a.MOD", "A", mod("ignored", {}));
  const SourceDependencies deps = resolve_source_dependencies(tested, user());
  ASSERT_EQ(deps.found.size(), 1U);
  EXPECT_EQ(deps.found[0].second, tmp_ / "mods" / "first");
}

TEST_F(Dependencies, InstalledWithoutDescriptorIsFoundWithoutItsOwn) {
  const fs::path tested = mod("tested", {"A"});
  // The launcher file alone makes A count as installed. With no descriptor to read, A simply adds
  // no dependencies of its own.
  launcher("a.mod", "A", mod("a", {}, false));
  const SourceDependencies deps = resolve_source_dependencies(tested, user());
  EXPECT_EQ(found_names(deps), std::vector<std::string>{"A"});
}

TEST_F(Dependencies, WithoutUserDirectoryEveryDependencyIsMissing) {
  // A is named twice, and the missing list keeps the first mention of each name in order: A, B.
  const fs::path tested = mod("tested", {"A", "B", "A"});
  launcher("a.mod", "A", mod("a", {}));
  // A has a launcher file, yet without a user directory there is nowhere to look it up.
  const SourceDependencies deps = resolve_source_dependencies(tested, std::nullopt);
  EXPECT_TRUE(deps.found.empty());
  EXPECT_EQ(deps.missing, (std::vector<std::string>{"A", "B"}));
  // A mod directory that does not exist has no descriptor and so no dependencies; this is not
  // treated as an error.
  EXPECT_TRUE(resolve_source_dependencies(tmp_ / "no-such-mod", user()).missing.empty());
}

}  // namespace
}  // namespace kelm_cli::cli::handler::testing
