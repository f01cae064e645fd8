// Inputs and outputs a user gets wrong, through the built `kelm`: a broken project file fails the
// check whatever --strict says, and an output that cannot be written is refused before any
// analysis starts.
#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test its own temporary directory and points home, configuration, cache and data into
// it, so a run neither depends on nor changes those of the user running the tests.
class BrokenInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    env = {"HOME=" + tmp.path().string(), "KELM_CONFIG_DIR=" + (tmp / "config").string(),
           "KELM_CACHE_ROOT=" + (tmp / "cache").string(), "KELM_DATA_DIR=" + (tmp / "data").string()};
    // A small valid mod, so that in the output tests the output path is what gets refused and not
    // the input.
    tmp.write("mod/descriptor.mod", "name = \"mod\"\n");
    tmp.write("mod/events/a.txt", "namespace = a\n");
  }

  kelm::testing::TempDir tmp;
  std::vector<std::string> env;
};

// Each case pairs a broken file with the finding it must give: the message says which reader
// failed, the detail what it stumbled on.
TEST_F(BrokenInputs, AnInputFileThatCannotBeParsedFailsTheCheckWithoutStrict) {
  struct Case {
    std::string name, content, message, detail;
  };
  // All the TOML cases share this message, the .cfg one included: that file is read as TOML in
  // spite of its extension.
  const std::string project = "failed to parse project file (read as TOML)";
  const std::vector<Case> cases = {
      {"kelm.toml", "[project\ngame = \"eu4\"\n", project, "line 1"},
      {"kelm.toml", "[project]\ngame = \"eu5\"\n", project, "unsupported game key eu5"},
      {"kelm.toml", "[project]\ngame = 3\n", project, "invalid type"},
      {"my-playset.cfg", "# the mods I play with\n[project]\ngame = 3\n", project, "line 3"},
      {"playset.json", "{ \"enabled_mods\": [", "failed to parse Playset JSON", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.content);
    const auto path = tmp.write("input/" + c.name, c.content);
    // No --strict here, so status 1 has to come from the parse error alone. --no-color keeps the
    // tag, rule and message one plain run of text to search for.
    const RunResult r = run_kelm({"check", path.string(), "--no-color"}, env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[ERROR] playset-parse-error " + c.message));
    EXPECT_THAT(r.out, HasSubstr(c.detail));
    // Removes the file so that the next case finds only its own in input/.
    fs::remove(path);
  }
}

// The project file itself is valid; only the folder it names is absent. The two commands end
// differently on it: check stops with 1, while inspect still prints the path and ends with 2.
TEST_F(BrokenInputs, AListedModFolderThatIsMissingFailsCheckAndInspect) {
  // The path goes into a quoted TOML string as it is, so the temporary path must hold no quote or
  // backslash.
  const auto path = tmp.write("kelm.toml", "[project]\ngame = \"eu4\"\n\n[[project.mods]]\nid = \"x\"\npath = \"" +
                                               (tmp / "no-such-mod").string() + "\"\n");
  const RunResult checked = run_kelm({"check", path.string(), "--no-color"}, env);
  EXPECT_EQ(checked.status, 1);
  EXPECT_THAT(checked.out, HasSubstr("[FATAL] unavailable enabled mod inputs: x"));
  const RunResult inspected = run_kelm({"input", "inspect", path.string()}, env);
  EXPECT_EQ(inspected.status, 2);
  EXPECT_THAT(inspected.out, HasSubstr("path=" + (tmp / "no-such-mod").string()));
}

// Every case names an output that cannot be written and must end with its own error before any
// work is done.
TEST_F(BrokenInputs, OutputPathsAreRefusedBeforeTheAnalysis) {
  const auto file = tmp.write("a-file", "x");
  // A merge needs a real project as input. Working on a copy keeps the source tree out of reach of
  // a merge that is not refused.
  fs::copy(kelm::testing::source_dir() / "examples", tmp / "examples", fs::copy_options::recursive);
  const std::string merge_input = (tmp / "examples/merge/kelm.toml").string();
  // Creating a link does not need its target: neither report.txt nor its folder nodir exists,
  // which is what the dangling case relies on.
  fs::create_symlink(tmp / "nodir/report.txt", tmp / "dangling");
  fs::create_directories(tmp / "read-only");
  // Read and execute let the owner list and enter the folder but create nothing in it.
  fs::permissions(tmp / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  std::vector<Case> cases = {
      {{"check", (tmp / "mod").string(), "--output", (tmp / "nodir/x.txt").string()},
       "error: --output " + (tmp / "nodir/x.txt").string() + ": folder " + (tmp / "nodir").string() +
           " does not exist\n"},
      {{"check", (tmp / "mod").string(), "--parse-issue-report", tmp.path().string()},
       "error: --parse-issue-report " + tmp.path().string() + ": is a folder; name a file to write\n"},
      {{"merge", merge_input, "--out", file.string(), "--confirm"},
       "error: validation error in " + file.string() + ": merge output target is not a directory\n"},
      // A link is judged by where it leads; the error never names a temporary file of the write.
      {{"check", (tmp / "mod").string(), "--output", (tmp / "dangling").string()},
       "error: --output " + (tmp / "dangling").string() + ": it leads to " + (tmp / "nodir/report.txt").string() +
           "; folder " + (tmp / "nodir").string() + " does not exist\n"},
      {{"merge", merge_input, "--out", (file / "merged").string(), "--confirm"},
       "error: --out " + (file / "merged").string() + ": " + file.string() + " is not a folder\n"},
  };
  // The superuser writes anywhere: a folder without write permission refuses only other users.
  if (::geteuid() != 0) {
    // The expected text of this case and the next stops after the reason, with no line end, so
    // whatever follows it is accepted.
    cases.push_back({{"merge", merge_input, "--out", (tmp / "read-only/merged").string(), "--confirm"},
                     "error: --out " + (tmp / "read-only/merged").string() + ": folder " + (tmp / "read-only").string() +
                         " cannot be written: Permission denied"});
    cases.push_back({{"check", (tmp / "mod").string(), "--output", (tmp / "read-only/report.txt").string()},
                     "error: --output " + (tmp / "read-only/report.txt").string() + ": folder " +
                         (tmp / "read-only").string() + " cannot be written: Permission denied"});
  }
  for (const Case& c : cases) {
    // Every case needs at least four arguments, as the trace reads indexes 2 and 3: the output
    // option and its path in both the check and the merge rows.
    SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
    const RunResult r = run_kelm(c.args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    // Refused before any stage of the analysis ran.
    EXPECT_THAT(r.err, Not(HasSubstr("resolve input")));
    // Together with the line above, this shows that neither an early nor a later stage left a
    // progress line.
    EXPECT_THAT(r.err, Not(HasSubstr("analyze")));
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, Not(HasSubstr(".tmp")));
  }
  // Two merge cases aimed at this file, once as the target and once as a parent folder; its
  // content must have survived both.
  EXPECT_EQ(kelm::testing::slurp(file), "x");
  // Write permission comes back before the temporary directory is cleaned up, since deleting
  // entries from a folder requires it.
  fs::permissions(tmp / "read-only", fs::perms::owner_all);
}

}  // namespace
