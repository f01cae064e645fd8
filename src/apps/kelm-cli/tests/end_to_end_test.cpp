// Runs the built `kelm` binary the way a user would and checks status and output.
#include "game/eu4/cwt/rule_pack.h"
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
using kelm_cli::testing::RunResult;
using kelm_cli::testing::read_all;
using kelm::testing::slurp;

TEST(EndToEnd, ShortVersionPrintsProgramNameAndVersion) {
  RunResult r = run_kelm({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "kelm-cli 0.0.2\n");
  EXPECT_EQ(r.err, "");
}

TEST(EndToEnd, LongVersionShowsTheRulePackOverride) {
  RunResult plain = run_kelm({"--version"}, {"KELM_CWTOOLS_SCHEMA_DIR="});
  EXPECT_EQ(plain.status, 0);
  const std::string embedded = "cwt-schema " + std::string(kelm::game::eu4::cwt::builtin_rule_pack_source_id()) + " (embedded)";
  EXPECT_EQ(plain.out, "kelm-cli 0.0.2\n" + embedded + "\n");
  RunResult overridden = run_kelm({"--version"}, {"KELM_CWTOOLS_SCHEMA_DIR=/my rules"});
  EXPECT_EQ(overridden.out,
            "kelm-cli 0.0.2\n" + embedded + "\ncwt-schema overridden by KELM_CWTOOLS_SCHEMA_DIR=/my rules\n");
}

TEST(EndToEnd, GroupWithoutSubcommandPrintsItsHelpOnStandardError) {
  RunResult r = run_kelm({"cache"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Inspect and maintain local kelm caches"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("  kelm cache where\n")) << r.err;
}

TEST(EndToEnd, VerboseWithQuietIsAUsageError) {
  RunResult r = run_kelm({"-v", "-q", "check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

TEST(EndToEnd, BareCommandWithoutTerminalExitsTwo) {
  RunResult r = run_kelm({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "error: bare `kelm` opens an interactive terminal browser and needs a TTY; run `kelm --help` for "
            "subcommands\n");
}

// Runs kelm with no arguments on a pseudo-terminal: the bare command's terminal path.
RunResult run_kelm_at_terminal() {
  const char* binary = std::getenv("KELM_BINARY");
  const std::string program = binary ? binary : (kelm::testing::binary_dir() / "kelm").string();
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  RunResult result;
  if (pid < 0) return result;
  result.out = read_all(master);  // ends with EIO once the child has closed the terminal
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(master);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

TEST(EndToEnd, BareCommandAtATerminalSaysTheBrowserIsNotAvailableYet) {
  RunResult r = run_kelm_at_terminal();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: the terminal browser is not available in this build yet"), std::string::npos) << r.out;
}

TEST(EndToEnd, CommandWithoutHandlerEndsWithStatusOne) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-qq", "lsp", "--stdio"}, "lsp"},
      {{"plugin", "launch", "--", "-windowed"}, "plugin"},
  };
  kelm::testing::TempDir config_dir;
  for (const auto& [args, name] : cases) {
    RunResult r = run_kelm(args, {"KELM_CONFIG_DIR=" + config_dir.path().string()});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "error: `" + name + "` is not available in this build yet\n");
  }
}

TEST(EndToEnd, CheckDiffOfAModDirectoryAndItsErrors) {
  kelm::testing::TempDir tmp;
  tmp.write("mod/events/a.txt", "a = 1\n}\n");
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(), "HOME=" + tmp.path().string()};
  RunResult diff = run_kelm({"check", (tmp / "mod").string(), "--diff"}, env);
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out, "--- a/mod/events/a.txt\n+++ b/mod/events/a.txt\n@@ -1,2 +1,2 @@\n a = 1\n-}\n+\n");
  RunResult json = run_kelm({"check", (tmp / "mod").string(), "--no-game-base", "--analysis-mode", "basic", "--format",
                             "json", "--strict"},
                            env);
  // The mod has no descriptor.mod: a strict finding, so --strict ends with 2.
  EXPECT_EQ(json.status, 2) << json.err;
  EXPECT_NE(json.out.find("\"rule_id\": \"mod-descriptor-error\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"parse_errors\": 1,"), std::string::npos) << json.out;
  RunResult unsafe = run_kelm({"check", "--unsafe-fixes"}, env);
  EXPECT_EQ(unsafe.status, 1);
  EXPECT_EQ(unsafe.err, "error: --unsafe-fixes applies with --fix or --diff\n");
}

TEST(EndToEnd, CacheStatsAfterACheckListsTheParsedFiles) {
  kelm::testing::TempDir tmp;
  tmp.write("mod/events/a.txt", "a = { b = 1 }\n");
  const std::vector<std::string> env = {"KELM_CONFIG_DIR=" + (tmp / "config").string(),
                                        "KELM_CACHE_ROOT=" + (tmp / "cache").string(), "HOME=" + tmp.path().string()};
  RunResult check = run_kelm({"check", (tmp / "mod").string(), "--no-game-base"}, env);
  ASSERT_NE(check.status, 127) << check.err;
  RunResult stats = run_kelm({"cache", "stats", "--layer", "parse"}, env);
  EXPECT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.out.find("parse             1"), std::string::npos) << stats.out;
}

TEST(EndToEnd, HelpGoesToStandardOutput) {
  RunResult r = run_kelm({"check", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Syntax fixes, as a linter's:"), std::string::npos);
}

TEST(EndToEnd, UsageErrorsGoToStandardErrorWithStatusTwo) {
  RunResult r = run_kelm({"cache", "stats", "--layer", "DAG-BASE"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("invalid value 'DAG-BASE'"), std::string::npos) << r.err;
}

// HOME at a fixture with Steam; the configuration directory follows from it.
std::vector<std::string> fixture_home(const kelm::testing::SteamFixture& fx) {
  return {"HOME=" + fx.home().string(), "KELM_CONFIG_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
}

TEST(EndToEnd, FirstCommandCreatesTheConfigurationWithTheFoundSteamRoot) {
  kelm::testing::SteamFixture fx;
  const auto file = fx.home() / ".config/kelm/config.toml";
  run_kelm({"check"}, fixture_home(fx));
  const std::string saved = slurp(file);
  EXPECT_NE(saved.find("steam_root_path = \"" + fx.steam_root().string() + "\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("extra_ignore_patterns = []"), std::string::npos) << saved;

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
  run_kelm({"input", "inspect"}, fixture_home(fx));
  EXPECT_FALSE(std::filesystem::exists(fx.home() / ".config/kelm"));
}

// A Steam home with the game (version 1.37.5, no base data) and a launcher playset of two
// Workshop items, the second listed by Steam but not downloaded; kelm's own directories are
// throwaway ones.
class InputEndToEnd : public ::testing::Test {
 protected:
  InputEndToEnd() {
    fx.set_workshop_items(fx.steam_root(), {{"111", "1000"}, {"222", "-1"}});
    for (const auto* id : {"111", "222"})
      fx.write_launcher_descriptor(std::string("ugc_") + id + ".mod",
                                   std::string("name = \"Mod ") + id + "\"\nremote_file_id = \"" + id + "\"\n");
    fx.write_dlc_load({"mod/ugc_111.mod", "mod/ugc_222.mod"});
    kelm::testing::SteamFixture::write(fx.install_game(fx.steam_root()) / "version.txt", "1.37.5\n");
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

TEST_F(InputEndToEnd, InspectReportsTheBlockedInputInTextAndJson) {
  RunResult text = run_kelm({"input", "inspect"}, env);
  EXPECT_EQ(text.status, 2) << text.err;
  const std::string playset = (fx.user_dir() / "dlc_load.json").string();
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
  EXPECT_TRUE(std::filesystem::is_empty(config_dir.path()));
}

TEST_F(InputEndToEnd, RepairListsTheBrokenItemWithItsPage) {
  RunResult r = run_kelm({"input", "repair"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("#2 222 Mod 222: ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n  https://steamcommunity.com/sharedfiles/filedetails/?id=222\n")) << r.out;

  // The process ends while the opener may still run; the opener gets the Steam link.
  kelm::testing::FakeOpener opener;
  RunResult opened = run_kelm({"input", "repair", "--open"}, env);
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out.starts_with(r.out + "opened 1 Workshop page(s) in Steam")) << opened.out;
  EXPECT_EQ(opener.wait_for_calls(1),
            std::vector<std::string>{kelm::testing::FakeOpener::record_of("steam://url/CommunityFilePage/222")});

  RunResult unmatched = run_kelm({"input", "repair", "--mod", "#7"}, env);
  EXPECT_EQ(unmatched.status, 1);
  EXPECT_EQ(unmatched.err, "error: `#7` names no mod of the current EU4 playset; see `kelm input inspect`\n");
}

TEST_F(InputEndToEnd, InspectOfAPlaysetFilePrintsItsSummary) {
  const std::string playset = (fx.user_dir() / "dlc_load.json").string();
  RunResult r = run_kelm({"input", "inspect", playset}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("input: " + playset + "\ngame: eu4\n")) << r.out;
  EXPECT_NE(r.out.find("\nmods:\n  - id="), std::string::npos) << r.out;

  RunResult json = run_kelm({"input", "inspect", playset, "--format", "json"}, env);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "error: `--format json` describes the current EU4 input; omit INPUT_SOURCE\n");
}

}  // namespace
