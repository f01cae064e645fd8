// Command lines as a user types them, through the built binary: the exit status and the first
// line each one writes, and how much progress -q, the default and -v show.
#include "run_kelm.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

std::string stderr_first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::size_t newline_count(const std::string& text) { return static_cast<std::size_t>(std::ranges::count(text, '\n')); }

class CommandLines : public ::testing::Test {
 protected:
  CommandLines() {
    tmp.write("mod/descriptor.mod", "name = \"Mod\"\n");
    tmp.write("mod/events/a.txt", "namespace = a\ncountry_event = {\n\tid = a.1\n\tis_triggered_only = yes\n}\n");
    env = {"HOME=" + tmp.path().string(), "KELM_CONFIG_DIR=" + (tmp / "config").string(),
           "KELM_CACHE_ROOT=" + (tmp / "cache").string(), "KELM_DATA_DIR=" + (tmp / "data").string(),
           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NO_COLOR=1"};
  }
  std::string mod() const { return (tmp / "mod").string(); }

  kelm::testing::TempDir tmp;
  std::vector<std::string> env;
};

TEST_F(CommandLines, StatusAndFirstLine) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string first_err;  // the first line of standard error, exactly; "" for none
    std::string in_out;     // text standard output holds, when not empty
  };
  const std::string missing_toml = (tmp / "no/such.toml").string();
  const std::vector<Row> rows = {
      {{"chek", mod()}, 2, "error: unrecognized subcommand 'chek'", ""},
      {{"data", "biuld"}, 2, "error: unrecognized subcommand 'biuld'", ""},
      {{"help", "data", "nope"}, 2, "error: unrecognized subcommand 'nope'", ""},
      {{"help", "data", "build"}, 0, "", "--from-game-path FROM_GAME_PATH"},
      {{"data", "help", "build"}, 0, "", "Build base data from an installed game"},
      {{"-v", "help", "cache", "clean"}, 0, "", "--older-than OLDER_THAN"},
      {{"plugin", "launch", "--help"}, 0, "", "(needs Windows x64)"},
      {{"check", mod(), "--config", missing_toml}, 1,
       "error: " + missing_toml + ": No such file or directory (os error 2)", ""},
      {{"test", (tmp / "no/such").string()}, 1,
       "error: " + (tmp / "no/such").string() + ": No such file or directory (os error 2)", ""},
      {{"data", "install", "eu4"}, 1,
       "error: failed to locate the eu4 game directory to read its version; run `kelm config set game-path eu4 "
       "<DIR>` or pass `--game-version <VERSION>`",
       ""},
  };
  for (const Row& row : rows) {
    std::string command;
    for (const auto& word : row.args) command += word + " ";
    SCOPED_TRACE(command);
    const RunResult r = run_kelm(row.args, env, tmp.path());
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(stderr_first_line(r.err), row.first_err) << r.err;
    if (!row.in_out.empty()) EXPECT_NE(r.out.find(row.in_out), std::string::npos) << r.out;
  }
}

TEST_F(CommandLines, AMistypedCommandSuggestsTheNearestOne) {
  struct Row {
    std::vector<std::string> args;
    std::string hint;
  };
  for (const Row& row : {Row{{"chek"}, "did you mean `check`?"}, Row{{"mrege"}, "did you mean `merge`?"},
                         Row{{"data", "biuld"}, "did you mean `build`?"}, Row{{"confg", "show"}, "did you mean `config`?"}}) {
    const RunResult r = run_kelm(row.args, env, tmp.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.hint), std::string::npos) << r.err;
  }
  const RunResult far = run_kelm({"frobnicate"}, env, tmp.path());
  EXPECT_EQ(far.status, 2);
  EXPECT_EQ(far.err.find("did you mean"), std::string::npos) << far.err;
}

// -q leaves errors only; the default shows a few lines per stage under the command's own name;
// -v adds the detail, such as each mod's snapshot.
TEST_F(CommandLines, QuietDefaultAndVerboseProgress) {
  const auto check = [&](std::vector<std::string> flags) {
    flags.insert(flags.end(), {"check", mod(), "--no-game-base"});
    return run_kelm(flags, env, tmp.path());
  };
  const RunResult quiet = check({"-q"});
  const RunResult normal = check({});
  const RunResult verbose = check({"-v"});
  for (const RunResult* r : {&quiet, &normal, &verbose}) EXPECT_EQ(r->status, 0) << r->err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_GT(newline_count(normal.err), 0u);
  EXPECT_GT(newline_count(verbose.err), newline_count(normal.err)) << normal.err << "----\n" << verbose.err;
  EXPECT_EQ(normal.err.find("mod_snapshot"), std::string::npos) << normal.err;
  EXPECT_NE(verbose.err.find("[check] mod_snapshot: "), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find(" files=1 "), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.err.find("[merge]"), std::string::npos) << verbose.err;
  // The report itself does not depend on the verbosity.
  EXPECT_EQ(quiet.out, normal.out);
}

// A block left open in a checked mod is a finding with its file and line, in text and JSON, and
// --strict fails on it.
TEST_F(CommandLines, AParseIssueInTheModIsAStrictFinding) {
  tmp.write("mod/common/scripted_effects/a.txt", "my_effect = {\n\tadd_prestige = 1\n");
  const RunResult text = run_kelm({"check", mod(), "--no-game-base"}, env, tmp.path());
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("parse-issue"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("path=common/scripted_effects/a.txt"), std::string::npos) << text.out;
  const RunResult strict = run_kelm({"check", mod(), "--no-game-base", "--strict", "--format", "json"}, env, tmp.path());
  EXPECT_EQ(strict.status, 2) << strict.err;
  EXPECT_NE(strict.out.find("\"rule_id\": \"parse-issue\""), std::string::npos) << strict.out;
}

}  // namespace
