// Runs the built `kelm` binary the way a user would and checks status and output.
#include "kelm/game/eu4/cwt/rule_pack.h"
#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/fake_opener.h"
#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kelm_cli::testing::run_kelm;
using kelm_cli::testing::run_kelm_at_terminal;
using kelm_cli::testing::RunResult;
using kelm_cli::testing::read_all;
using kelm::testing::slurp;

// The output is compared whole, so the short form must not print the rule pack line that --version
// adds.
TEST(EndToEnd, ShortVersionPrintsProgramNameAndVersion) {
  RunResult r = run_kelm({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kelm-cli 0.0.2\n");
  EXPECT_EQ(r.err, "");
}

TEST(EndToEnd, LongVersionShowsTheRulePackOverride) {
  // This run prints two lines, and the overridden one below adds a third that quotes the variable
  // with its value, space included. The embedded line stays in both.
  RunResult plain = run_kelm({"--version"}, {"KELM_CWTOOLS_SCHEMA_DIR="});
  EXPECT_EQ(plain.status, 0);
  // The digest comes from the library linked into the test, so this expectation follows a change
  // of the rule pack; the test below pins the literal value.
  const std::string embedded = "cwt-schema " + std::string(kelm::game::eu4::cwt::builtin_rule_pack_source_id()) + " (embedded)";
  EXPECT_EQ(plain.out, "kelm-cli 0.0.2\n" + embedded + "\n");
  RunResult overridden = run_kelm({"--version"}, {"KELM_CWTOOLS_SCHEMA_DIR=/my rules"});
  EXPECT_EQ(overridden.out,
            "kelm-cli 0.0.2\n" + embedded + "\ncwt-schema overridden by KELM_CWTOOLS_SCHEMA_DIR=/my rules\n");
}

TEST(EndToEnd, VersionNamesTheVendoredRuleSetByItsDigest) {
  // Rules from another directory have another digest, and the literal below would fail without
  // telling anything about the vendored copy.
  if (kelm::testing::rules_dir() != kelm::testing::source_dir() / "third_party/cwt-rules-eu4") {
    GTEST_SKIP() << "built from another rule directory";
  }
  // The digest printed when the rule set was still read from beside the clone: the vendored
  // copy must give the same one, and a new digest means its rule files were edited or replaced.
  RunResult r = run_kelm({"--version"}, {"KELM_CWTOOLS_SCHEMA_DIR"});
  EXPECT_EQ(r.out, "kelm-cli 0.0.2\ncwt-schema 354073422c4fe6fc896099697b11a66a3c7ce9dd07458a03b70241c8c4583d5b (embedded)\n");
}

// A group alone is treated as a usage error: the help text is the same kind of help, but the
// status is 2 and standard output stays empty for scripts that read it.
TEST(EndToEnd, GroupWithoutSubcommandPrintsItsHelpOnStandardError) {
  RunResult r = run_kelm({"cache"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Inspect and maintain local kelm caches"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("  kelm cache where\n")) << r.err;
}

// The two flags contradict each other, so the command line is refused with the usage status 2 and
// check never reports anything.
TEST(EndToEnd, VerboseWithQuietIsAUsageError) {
  RunResult r = run_kelm({"-v", "-q", "check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

// The browser needs a terminal, and the child has none here. It must say so and end rather than
// wait for keys.
TEST(EndToEnd, BareCommandWithoutTerminalExitsTwo) {
  RunResult r = run_kelm({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: bare `kelm` opens an interactive terminal browser and needs a TTY; run `kelm --help` for "
            "subcommands\n");
}

// An error raised by a command that parsed well ends with 1, which keeps it apart from the 2 of a
// usage error.
TEST(EndToEnd, HandlerErrorEndsWithStatusOne) {
  // The words after `--` belong to the launched program, so `-windowed` must not be taken for an
  // unknown option of kelm.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"plugin", "launch", "--", "-windowed"}, "plugin launch requires Windows x64"},
  };
  kelm::testing::TempDir config_dir;
  for (const auto& [args, message] : cases) {
    RunResult r = run_kelm(args, {"KELM_CONFIG_DIR=" + config_dir.path().string()});
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.err, "error: " + message + "\n");
  }
}

TEST(EndToEnd, LanguageServerEndsCleanlyAtTheEndOfInput) {
  kelm::testing::TempDir config_dir;
  // With no request on standard input the server meets the end of input at once, which counts as a
  // normal end and not as a lost connection.
  RunResult r = run_kelm({"-qq", "lsp", "--stdio"}, {"KELM_CONFIG_DIR=" + config_dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // standard output carries protocol messages only, and none was asked for
}

TEST(EndToEnd, CheckDiffOfAModDirectoryAndItsErrors) {
  kelm::testing::TempDir tmp;
  tmp.write("mod/events/a.txt", "a = 1\n}\n");
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(), "HOME=" + tmp.path().string()};
  RunResult diff = run_kelm({"check", (tmp / "mod").string(), "--diff"}, env);
  // A diff that has something to change ends with 1.
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "--- a/mod/events/a.txt\n+++ b/mod/events/a.txt\n@@ -1,2 +1,2 @@\n a = 1\n-}\n+\n");
  RunResult json = run_kelm({"check", (tmp / "mod").string(), "--no-game-base", "--analysis-mode", "basic", "--format",
                             "json", "--strict"},
                            env);
  // The mod has no descriptor.mod: a strict finding, so --strict ends with 2.
  EXPECT_EQ(json.status, 2) << json.err;
  EXPECT_NE(json.out.find("\"rule_id\": \"mod-descriptor-error\""), std::string::npos) << json.out;
  // The one parse error is the unmatched brace; it is counted separately from the descriptor
  // finding.
  EXPECT_NE(json.out.find("\"parse_errors\": 1,"), std::string::npos) << json.out;
  // The option parses, but is refused without --fix or --diff, so the status is 1 and not the 2 of
  // a usage error.
  RunResult unsafe = run_kelm({"check", "--unsafe-fixes"}, env);
  EXPECT_EQ(unsafe.status, 1);
  EXPECT_EQ(unsafe.err, "error: --unsafe-fixes applies with --fix or --diff\n");
}

// The environment of a check of a small mod: home, configuration and caches in `tmp`, colour
// left to the terminal.
std::vector<std::string> small_check_env(const kelm::testing::TempDir& tmp) {
  // NO_COLOR has to stay the last entry, because the terminal test replaces env.back() with its
  // own setting. The bare name unsets it, so a value in the caller's environment does not decide
  // the result.
  return {"HOME=" + tmp.path().string(), "KELM_CONFIG_DIR=" + (tmp / "config").string(),
          "KELM_CACHE_ROOT=" + (tmp / "cache").string(), "NO_COLOR"};
}

// NO_COLOR is unset and no flag is given, so the absence of escape characters must follow from the
// output not being a terminal.
TEST(EndToEnd, RedirectedLogAndProgressLinesArePlainText) {
  kelm::testing::TempDir tmp;
  tmp.write("mod/events/a.txt", "a = 1\n}\n");
  // -v is needed for the line with the stage time that is looked for below.
  RunResult r = run_kelm({"-v", "check", (tmp / "mod").string(), "--no-game-base"}, small_check_env(tmp));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("check resolve input: done elapsed_ms="), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

// Each case runs the same check at a terminal, where progress lines and report arrive together in
// r.out; that is why r.err is not looked at.
TEST(EndToEnd, ATerminalShowsColourUnlessNoColorOrTheFlagTurnsItOff) {
  kelm::testing::TempDir tmp;
  tmp.write("mod/events/a.txt", "a = 1\n}\n");
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string no_color;  // "NO_COLOR=..." or "NO_COLOR" (unset)
    bool colour;
  };
  // The last case leaves NO_COLOR unset, so it shows that the flag is enough by itself.
  const std::vector<Case> cases = {
      {"default", {}, "NO_COLOR", true},
      {"NO_COLOR empty", {}, "NO_COLOR=", true},
      {"NO_COLOR set", {}, "NO_COLOR=1", false},
      {"--no-color", {"--no-color"}, "NO_COLOR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"check", (tmp / "mod").string(), "--no-game-base"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::vector<std::string> env = small_check_env(tmp);
    // Replaces the trailing NO_COLOR entry of small_check_env; any other entry in that place would
    // be lost.
    env.back() = c.no_color;
    RunResult r = run_kelm_at_terminal(args, env);
    EXPECT_EQ(r.status, 0) << r.out;
    // Comes first so that the search for escape characters below cannot pass merely because no
    // progress was printed.
    EXPECT_NE(r.out.find("elapsed_ms"), std::string::npos) << r.out;
    // The progress lines' fields are the log layers' colour; the report has its own.
    if (c.colour) {
      // Escape code 3 starts italics and 0 resets them, so this matches the field name alone in
      // its own style.
      EXPECT_NE(r.out.find("\x1b[3melapsed_ms\x1b[0m"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    }
  }
}

// The whole of standard error is compared, so a single progress line before the error would fail
// the case.
TEST(EndToEnd, AnInputThatCannotBeReadFailsBeforeAnyStage) {
  kelm::testing::TempDir tmp;
  namespace fs = std::filesystem;
  using enum fs::perms;
  // Root reads anything: the unreadable cases run as an unprivileged user then.
  const uid_t user = ::geteuid() == 0 ? 65534 : 0;
  // The result is mode 0755: another user can pass through the directory to reach the inputs but
  // cannot create anything in it.
  fs::permissions(tmp.path(), all & ~others_write & ~group_write);
  fs::create_directories(tmp / "config");
  // The child may run as another user, who needs write access if a configuration is to be created
  // here.
  fs::permissions(tmp / "config", all);
  // The inputs are created in full before their permissions go: once locked-mod has none, an
  // ordinary user could not create events inside it.
  const auto locked_file = tmp.write("locked.json", "{}");
  fs::create_directories(tmp / "locked-mod/events");
  // A folder with the name of a playset file: it exists and may be opened, but reading it as a
  // file fails with error 21.
  fs::create_directories(tmp / "dir.json");
  fs::permissions(locked_file, none);
  fs::permissions(tmp / "locked-mod", none);
  const std::string missing = (tmp / "no/such/playset.json").string();
  const std::string missing_error = "error: " + missing + ": No such file or directory (os error 2)\n";
  const std::string denied = ": Permission denied (os error 13)\n";
  // A missing file must give the same error whatever the command or output format, so three forms
  // of check and one inspect share missing_error.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"check", missing}, missing_error},
      {{"check", missing, "--diff"}, missing_error},
      {{"check", missing, "--format", "json"}, missing_error},
      {{"input", "inspect", missing}, missing_error},
      {{"check", locked_file.string()}, "error: " + locked_file.string() + denied},
      {{"check", (tmp / "locked-mod").string()}, "error: " + (tmp / "locked-mod").string() + denied},
      {{"check", (tmp / "locked-mod").string(), "--fix"}, "error: " + (tmp / "locked-mod").string() + denied},
      {{"input", "inspect", (tmp / "dir.json").string()},
       "error: " + (tmp / "dir.json").string() + ": Is a directory (os error 21)\n"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args.back());
    RunResult r = run_kelm(args, {"HOME=" + tmp.path().string(), "KELM_CONFIG_DIR=" + (tmp / "config").string()},
                           {}, user);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, error);
    EXPECT_EQ(r.out, "");
  }
  // locked.json needs no such step: deleting a file asks for permission on its folder, not on the
  // file. locked-mod holds a folder that has to be removed first.
  fs::permissions(tmp / "locked-mod", all);  // so that the directory can be removed
}

// Both commands get the same cache root: the check fills the cache, and a separate process then
// counts what it left there.
TEST(EndToEnd, CacheStatsAfterACheckListsTheParsedFiles) {
  kelm::testing::TempDir tmp;
  tmp.write("mod/events/a.txt", "a = { b = 1 }\n");
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(),
                                        "KELM_CACHE_ROOT=" + (tmp / "cache").string(), "HOME=" + tmp.path().string()};
  RunResult check = run_kelm({"check", (tmp / "mod").string(), "--no-game-base"}, env);
  // 127 is the usual status for a program that could not be started. Any other will do, because
  // only the cache the check leaves behind matters.
  ASSERT_NE(check.status, 127) << check.err;
  RunResult stats = run_kelm({"cache", "stats", "--layer", "parse"}, env);
  EXPECT_EQ(stats.status, 0) << stats.err;
  // The mod has one file and the game base is left out, so the parse layer holds exactly one
  // entry. The spaces are the table's column width.
  EXPECT_NE(stats.out.find("parse             1"), std::string::npos) << stats.out;
}

// Help that was asked for is a result: it goes to standard output with status 0, unlike the help a
// bare group prints as an error.
TEST(EndToEnd, HelpGoesToStandardOutput) {
  RunResult r = run_kelm({"check", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Syntax fixes, as a linter's:"), std::string::npos);
}

// Layer names match with their case, so `DAG-BASE` is refused although `dag-base` is a layer.
TEST(EndToEnd, UsageErrorsGoToStandardErrorWithStatusTwo) {
  RunResult r = run_kelm({"cache", "stats", "--layer", "DAG-BASE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("invalid value 'DAG-BASE'"), std::string::npos) << r.err;
}

// HOME at a fixture with Steam; the configuration directory follows from it.
std::vector<std::string> fixture_home(const kelm::testing::SteamFixture& fx) {
  // The three bare names are unset; if one were inherited, the configuration could land outside
  // the fixture's home.
  return {"HOME=" + fx.home().string(), "KELM_CONFIG_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
}

// The status of the two checks is ignored, since only the file they leave matters. The first must
// write the Steam root it found and the default settings.
TEST(EndToEnd, FirstCommandCreatesTheConfigurationWithTheFoundSteamRoot) {
  kelm::testing::SteamFixture fx;
  const auto file = fx.home() / ".config/kelm/config.toml";
  run_kelm({"check"}, fixture_home(fx));
  const std::string saved = slurp(file);
  EXPECT_NE(saved.find("steam_root_path = \"" + fx.steam_root().string() + "\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("extra_ignore_patterns = []"), std::string::npos) << saved;

  // The second run finds a configuration and must leave it byte for byte as it was.
  run_kelm({"check"}, fixture_home(fx));
  EXPECT_EQ(slurp(file), saved);
}

TEST(EndToEnd, UnreadableConfigurationStopsTheCommand) {
  kelm::testing::SteamFixture fx;
  const auto file = kelm::testing::SteamFixture::write(fx.home() / ".config/kelm/config.toml",
                                                       "# machine settings\nsteam_root_path = 5\n");
  RunResult r = run_kelm({"check"}, fixture_home(fx));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: " + file.string() + ": ")) << r.err;
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not available"), std::string::npos) << r.err;
}

TEST(EndToEnd, InputCommandsCreateNoConfiguration) {
  kelm::testing::SteamFixture fx;
  // The result does not matter here; a command that only looks at the input must not leave a
  // configuration folder behind.
  run_kelm({"input", "inspect"}, fixture_home(fx));
  EXPECT_FALSE(std::filesystem::exists(fx.home() / ".config/kelm"));
}

// A Steam home with the game (version 1.37.5, no base data) and a launcher playset of two
// Workshop items, the second listed by Steam but not downloaded; kelm's own directories are
// throwaway ones.
class InputEndToEnd : public ::testing::Test {
 protected:
  // Builds the Steam side first, then the environment. The tests rely on the details set here: the
  // names Mod 111 and Mod 222, the order of the playset and the game version.
  InputEndToEnd() {
    fx.set_workshop_items(fx.steam_root(), {{"111", "1000"}, {"222", "-1"}});
    for (const auto* id : {"111", "222"})
      fx.write_launcher_descriptor(std::string("ugc_") + id + ".mod",
                                   std::string("name = \"Mod ") + id + "\"\nremote_file_id = \"" + id + "\"\n");
    // The order of this list gives the mods their numbers: 111 becomes #1 and 222 becomes #2, the
    // numbers inspect and repair print.
    fx.write_dlc_load({"mod/ugc_111.mod", "mod/ugc_222.mod"});
    kelm::testing::SteamFixture::write(fx.install_game(fx.steam_root()) / "version.txt", "1.37.5\n");
    // fixture_home unsets KELM_CONFIG_DIR, and the loop below appends a value for it. The
    // directories must therefore be added after it, and the later entry has to win.
    env = fixture_home(fx);
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
  }

  kelm::testing::SteamFixture fx;
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir cache_root;
  kelm::testing::TempDir data_dir;
  std::vector<std::string> env;
};

// A blocked input ends with status 2 in both formats, yet the full report is on standard output.
// Two things are wrong: the base data is missing and mod 222 cannot be analyzed.
TEST_F(InputEndToEnd, InspectReportsTheBlockedInputInTextAndJson) {
  RunResult text = run_kelm({"input", "inspect"}, env);
  EXPECT_EQ(text.status, 2) << text.err;
  const std::string playset = (fx.user_dir() / "dlc_load.json").string();
  // The prefix stops inside the entry of the second mod, so the reason after `cannot_analyze: `
  // can be reworded without breaking the test.
  EXPECT_TRUE(text.out.starts_with("readiness: blocked\n"
                                   "game: Europa Universalis IV 1.37.5\n"
                                   "base_data: missing Base data for EU4 1.37.5 is not installed.\n"
                                   "playset: Current EU4 playset (2 mods) " + playset + "\n"
                                   "  #1 111 Mod 111 [ok]\n"
                                   "  #2 222 Mod 222 [cannot_analyze: "))
      << text.out;
  EXPECT_NE(text.out.find("\n    action: Install base data for the detected EU4 version.\n"), std::string::npos)
      << text.out;

  RunResult json = run_kelm({"input", "inspect", "--format", "json"}, env);
  EXPECT_EQ(json.status, 2) << json.err;
  EXPECT_NE(json.out.find("\"readiness\": \"blocked\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"workshopId\": \"222\""), std::string::npos) << json.out;
  EXPECT_TRUE(json.out.ends_with("}\n"));
  // Neither run may have written a configuration, although the directory for it exists and is
  // empty.
  EXPECT_TRUE(std::filesystem::is_empty(config_dir.path()));
}

// Only the broken item is listed, and it keeps its playset number: the output starts with #2
// because #1 is fine.
TEST_F(InputEndToEnd, RepairListsTheBrokenItemWithItsPage) {
  RunResult r = run_kelm({"input", "repair"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("#2 222 Mod 222: ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n  https://steamcommunity.com/sharedfiles/filedetails/?id=222\n")) << r.out;

  // The process ends while the opener may still run; the opener gets the Steam link.
  kelm::testing::FakeOpener opener;
  RunResult opened = run_kelm({"input", "repair", "--open"}, env);
  EXPECT_EQ(opened.status, 0) << opened.err;
  // --open prints the same list as before and then the number of pages opened, so the earlier
  // output serves as the expected prefix.
  EXPECT_TRUE(opened.out.starts_with(r.out + "opened 1 Workshop page(s) in Steam")) << opened.out;
  // One broken item gives exactly one call, and it must carry the id 222 in the form the Steam
  // client handles, not the web address printed in the list.
  EXPECT_EQ(opener.wait_for_calls(1),
            std::vector<std::string>{kelm::testing::FakeOpener::record_of("steam://url/CommunityFilePage/222")});

  // `#7` is a position in the playset, which has only two mods, so it matches nothing and the
  // command fails instead of listing all.
  RunResult unmatched = run_kelm({"input", "repair", "--mod", "#7"}, env);
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_EQ(unmatched.err, "error: `#7` names no mod of the current EU4 playset; see `kelm input inspect`\n");
}

// With a path, inspect prints a summary of that file and ends with 0, although the same playset
// counts as blocked when inspected as the current input.
TEST_F(InputEndToEnd, InspectOfAPlaysetFilePrintsItsSummary) {
  const std::string playset = (fx.user_dir() / "dlc_load.json").string();
  RunResult r = run_kelm({"input", "inspect", playset}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("input: " + playset + "\ngame: eu4\n")) << r.out;
  EXPECT_NE(r.out.find("\nmods:\n  - id="), std::string::npos) << r.out;

  // JSON describes only the current input, so the file that was accepted as text above is refused
  // here with status 1.
  RunResult json = run_kelm({"input", "inspect", playset, "--format", "json"}, env);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "error: `--format json` describes the current EU4 input; omit INPUT_SOURCE\n");
}

}  // namespace
