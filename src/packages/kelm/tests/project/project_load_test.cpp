/*
 * Exercises Project::try_load() and Project::load_from_path() against real files in a temporary
 * directory. try_load() looks for kelm.toml in the current directory, then in the input directory,
 * then under HOME, and merges what it finds; load_from_path() reads one named file. The fixture
 * redirects both HOME and the current directory, so a developer's own configuration cannot leak
 * in. The tests cover merging, skipped and repeated candidates, error texts, and how use_file
 * paths are resolved and reported.
 */
#include "kelm/project/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::project {
namespace {

namespace fs = std::filesystem;

const std::string kSha(64, 'a');

// HOME and the current directory of one test, both restored afterwards.
class ProjectLoad : public ::testing::Test {
 protected:
  // The old directory is saved before anything changes, because TearDown() depends on it. HOME
  // exists but holds no project file until a test writes one.
  void SetUp() override {
    old_cwd_ = fs::current_path();
    env_.set("HOME", (tmp_ / "home").string());
    fs::create_directories(tmp_ / "home");
    fs::create_directories(tmp_ / "work");
    fs::current_path(tmp_ / "work");
  }
  // Runs before the members are destroyed, so the process has left the temporary directory by the
  // time tmp_ goes away.
  void TearDown() override { fs::current_path(old_cwd_); }

  // The last candidate that try_load() reads, and therefore the file blamed when merging fails.
  fs::path home_file() const { return tmp_ / "home/.config/kelm/kelm.toml"; }

  testing::TempDir tmp_;
  testing::ScopedEnv env_;
  fs::path old_cwd_;
};

// Doubled braces are fmt escapes, so the expected text in the output is a single `}`. That is one
// byte and matches the range 0 to 1.
std::string repair_entry(std::string_view mod) {
  return fmt::format("[[repairs]]\nmod = '{}'\nfile = 'common/x.txt'\nsha256 = '{}'\n"
                     "edits = [{{ start = 0, end = 1, expected = '}}', replacement = '' }}]\n",
                     mod, kSha);
}

// The input directory does not exist. Having no project file anywhere is a success with default
// values, not an error.
TEST_F(ProjectLoad, NoFileGivesTheEmptyProject) {
  const auto load = Project::try_load(tmp_ / "elsewhere");
  ASSERT_TRUE(load) << load.error().display();
  EXPECT_EQ(load->project, Project{});
  EXPECT_TRUE(load->files.empty());
}

TEST_F(ProjectLoad, BlankAndCommentOnlyFilesAreEmpty) {
  for (const char* text : {"  \n\n ", "# a comment\n"}) {
    tmp_.write("work/kelm.toml", text);
    // The relative name resolves against work, which SetUp() made the current directory.
    const auto project = Project::load_from_path("kelm.toml");
    ASSERT_TRUE(project) << project.error().display();
    EXPECT_EQ(*project, Project{});
  }
}

// The current directory and the input are both candidates, so naming the same place twice must not
// read its file twice. A second read would show up as two repairs and two files.
TEST_F(ProjectLoad, TheCurrentDirectoryIsReadOnceHoweverItIsNamed) {
  tmp_.write("work/kelm.toml", repair_entry("m"));
  fs::create_directory_symlink(tmp_ / "work", tmp_ / "link");
  // Covers a dot, an empty path, the absolute path, a symbolic link and a trailing slash.
  // Comparing the paths as text would not recognise these as one directory.
  for (const fs::path& input : {fs::path("."), fs::path(""), tmp_ / "work", tmp_ / "link", tmp_ / "work/"}) {
    const auto load = Project::try_load(input);
    ASSERT_TRUE(load) << input << ": " << load.error().display();
    EXPECT_EQ(load->project.repairs.size(), 1u) << input;
    EXPECT_EQ(load->files.size(), 1u) << input;
  }
}

// While searching, a directory with the right name does not count as a candidate. Asked for by
// name it is a read error, with the system's number 21 in the text.
TEST_F(ProjectLoad, ADirectoryNamedKelmTomlIsSkipped) {
  fs::create_directory(tmp_ / "work/kelm.toml");
  EXPECT_TRUE(Project::try_load("."));
  const auto direct = Project::load_from_path("kelm.toml");
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind(), KelmConfigLoadError::Kind::Read);
  EXPECT_EQ(direct.error().display(), "failed to read kelm config kelm.toml: Is a directory (os error 21)");
}

// The merge rule differs by table: [[overrides]] are appended in file order as a, c, e, [project]
// is replaced as a whole, and [gui] is merged field by field.
TEST_F(ProjectLoad, CombinesFilesInCandidateOrder) {
  tmp_.write("work/kelm.toml",
             "[project]\ngame = 'eu4'\ngame_path = '/a'\n[gui]\nmode = 'decisions'\n"
             "[[overrides]]\nmod = 'a'\ndep = 'b'\n[emit]\nindent = ' '\n");
  tmp_.write("input/kelm.toml", "[[overrides]]\nmod = 'c'\ndep = 'd'\n");
  tmp_.write("home/.config/kelm/kelm.toml",
             "[project]\nparadox_data_path = '/p'\n[gui]\n[[gui.text]]\nkey = 'k'\ntext = 't'\n"
             "[[overrides]]\nmod = 'e'\ndep = 'f'\n");
  // The input directory is not the current one here, so all three candidates take part.
  const auto load = Project::try_load(tmp_ / "input");
  ASSERT_TRUE(load) << load.error().display();
  const Project& p = load->project;
  // The home file's [project] replaces the earlier one whole.
  ASSERT_TRUE(p.project);
  // The first file did set a game. It is gone because the home file's [project] has none, which a
  // merge by field would have kept.
  EXPECT_FALSE(p.project->game);
  EXPECT_EQ(p.project->paradox_data_path, fs::path("/p"));
  ASSERT_EQ(p.overrides.size(), 3u);
  EXPECT_EQ(p.overrides[0].mod, "a");
  EXPECT_EQ(p.overrides[2].mod, "e");
  EXPECT_EQ(p.gui.mode, gui::GuiMode::Decisions);  // kept: the home file sets no mode
  EXPECT_EQ(p.gui.text.size(), 1u);
  // Only the first file has an [emit] table, and files without one leave it alone.
  EXPECT_EQ(p.emit->indent, " ");
  ASSERT_EQ(load->files.size(), 3u);
  EXPECT_EQ(load->files[2].path, home_file());
}

// Each file is valid on its own; the repeated key appears once they are combined. The error
// therefore has to name the file whose addition caused it, which is the home file, read second.
TEST_F(ProjectLoad, ConflictsAcrossFilesNameTheSecondFile) {
  const std::string text = "[[gui.text]]\nkey = 'k'\ntext = 't'\n";
  tmp_.write("work/kelm.toml", text);
  tmp_.write("home/.config/kelm/kelm.toml", text);
  const auto load = Project::try_load("elsewhere");
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().kind(), KelmConfigLoadError::Kind::Parse);
  EXPECT_EQ(load.error().path(), home_file());
  EXPECT_EQ(load.error().display(),
            fmt::format("failed to parse kelm config {}: gui text override for `k` is given twice", home_file().string()));
}

// The first file is fine and already read, yet no partial project is returned.
TEST_F(ProjectLoad, ALaterBrokenFileFailsTheWholeLoad) {
  tmp_.write("work/kelm.toml", "[project]\n");
  tmp_.write("home/.config/kelm/kelm.toml", "[project\n");
  const auto load = Project::try_load(".");
  ASSERT_FALSE(load);
  EXPECT_EQ(load.error().path(), home_file());
}

TEST_F(ProjectLoad, ReadAndParseErrors) {
  // The byte 0xff cannot occur in UTF-8, so this fails as a read error before any TOML parsing.
  tmp_.write("work/bad.toml", "x = \"\xff\"\n");
  const auto bad = Project::load_from_path("bad.toml");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "failed to read kelm config bad.toml: stream did not contain valid UTF-8");
  const auto missing = Project::load_from_path("none.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "failed to read kelm config none.toml: No such file or directory (os error 2)");
  // The value starts at column 8, after the seven characters of `game = `, and the five carets
  // span `'ck3'` with its quotes.
  tmp_.write("work/typo.toml", "[project]\ngame = 'ck3'\n");
  const auto typo = Project::load_from_path("typo.toml");
  ASSERT_FALSE(typo);
  EXPECT_EQ(typo.error().display(),
            "failed to parse kelm config typo.toml: TOML parse error at line 2, column 8, in `project.game`\n"
            "  |\n2 | game = 'ck3'\n  |        ^^^^^\nunsupported game key ck3");
  // Neither entry names an action. Reading the TOML accepts that, so this message comes from the
  // check of the entries that follows.
  tmp_.write("work/rules.toml", "[[resolutions]]\nfile = 'a.txt'\n[[resolutions]]\n");
  EXPECT_EQ(Project::load_from_path("rules.toml").error().display(),
            "failed to parse kelm config rules.toml: invalid [[resolutions]] entry 1: exactly one action (prefer_mod, "
            "prefer_candidate, use_file, keep_existing, handler, policy) must be set");
}

// A relative use_file is resolved against the directory of the project file that names it, and an
// absolute one is kept.
TEST_F(ProjectLoad, RelativeUseFileIsMadeAbsolute) {
  const std::string text =
      "[[resolutions]]\nfile = 'a.txt'\nuse_file = 'fixes/a.txt'\n"
      "[[resolutions]]\nfile = 'b.txt'\nuse_file = '/abs/b.txt'\n"
      "[[resolutions]]\nfile = 'c.txt'\nuse_file = '../outside.txt'\n";
  tmp_.write("p/kelm.toml", text);
  const auto p = Project::load_from_path(tmp_ / "p/kelm.toml").value();
  EXPECT_EQ(p.resolutions[0].use_file, tmp_ / "p/fixes/a.txt");
  EXPECT_EQ(p.resolutions[1].use_file, fs::path("/abs/b.txt"));
  // The same text is now loaded by a bare file name, which has no directory part. The result must
  // still be absolute, with the current directory as its base.
  tmp_.write("work/kelm.toml", text);
  const auto from_cwd = Project::load_from_path("kelm.toml").value();
  EXPECT_EQ(from_cwd.resolutions[0].use_file, tmp_ / "work/fixes/a.txt");

  const auto load = Project::try_load(".");
  ASSERT_TRUE(load);
  const auto notes = project_file_notes(*load);
  const std::string file = (tmp_ / "work/kelm.toml").string();
  // One note names the project file and two report paths outside its directory. The entry
  // fixes/a.txt lies inside and yields none.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "[kelm] using project file " + file);
  EXPECT_EQ(notes[1], "[kelm] " + file + ": use_file /abs/b.txt is outside the project directory");
  // The path is reported with its `..` still in place, yet it is recognised as outside, so a plain
  // test for the prefix work/ would not be enough.
  EXPECT_EQ(notes[2], "[kelm] " + file + ": use_file " + (tmp_ / "work/../outside.txt").string() +
                          " is outside the project directory");
}

}  // namespace
}  // namespace kelm::project
