// `check`: the input source, check mode on results made here, and the repair and restore modes
// on small mod directories.
#include "kelm_cli/cli/handler/check/check_mode.h"
#include "kelm_cli/cli/handler/check/handle_check.h"
#include "kelm_cli/cli/handler/check/repair_mode.h"
#include "kelm_cli/cli/handler/check/report_output.h"
#include "kelm_cli/cli/handler/input_source.h"
#include "kelm_cli/cli/handler/merge/launcher_stub.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <sstream>

namespace kelm_cli::cli::handler {
namespace {

using kelm::model::analysis::CheckResult;
using kelm::model::analysis::Finding;
using kelm::model::analysis::FindingChannel;
using kelm::testing::slurp;
using kelm::testing::TempDir;

// Calls the handlers in process, without the command line parser, and checks their results,
// printed text and files. It moves from choosing the input, through reports on hand-made results,
// to repair and restore on small mod trees and the launcher stubs that patch mods use. In the
// round trip, the backup directory is read out of the fix's output and passed to the restore. The
// last test needs real game data named by an environment variable and skips itself without it.
constexpr const char* kNoPathMessage =
    "no <PLAYSET_PATH> given and `paradox_data_path` is not configured; either pass a path explicitly or run `kelm "
    "config set paradox-data-path <dir>` so kelm can default to the launcher's `dlc_load.json` in that directory";

TEST(ResolveInputSource, Cases) {
  TempDir tmp;
  // The content is no JSON on purpose: the path must resolve without the file being read.
  tmp.write("with_file/dlc_load.json", "not json");
  // A directory under the name of the expected file, so that a check for mere existence would
  // wrongly accept it.
  std::filesystem::create_directories(tmp / "with_dir/dlc_load.json");
  // Only the exact name kelm.toml makes a project; a different case or a further suffix makes a
  // playset.
  for (const char* name : {"kelm.toml", "Kelm.toml", "kelm.toml.bak"}) tmp.write(name, "");
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> arg;
    std::optional<std::filesystem::path> data;
    bool failed;
    bool project;
    // The expected path when the case succeeds, the exact error text when failed is set.
    std::string path_or_error;
  };
  const Case cases[] = {
      {"kelm.toml is a project", tmp / "kelm.toml", std::nullopt, false, true, (tmp / "kelm.toml").string()},
      {"Kelm.toml is a playset", tmp / "Kelm.toml", std::nullopt, false, false, (tmp / "Kelm.toml").string()},
      {"kelm.toml.bak is a playset", tmp / "kelm.toml.bak", std::nullopt, false, false,
       (tmp / "kelm.toml.bak").string()},
      {"a missing path fails", "/no/such/kelm.toml", std::nullopt, true, false,
       "/no/such/kelm.toml: No such file or directory (os error 2)"},
      {"a directory is no playset", tmp / "with_dir", std::nullopt, true, false,
       (tmp / "with_dir").string() + ": Is a directory (os error 21)"},
      {"no path, no data directory", std::nullopt, std::nullopt, true, false, kNoPathMessage},
      {"no path, dlc_load.json is a directory", std::nullopt, tmp / "with_dir", true, false,
       "no <PLAYSET_PATH> given and `" + (tmp / "with_dir/dlc_load.json").string() +
           "` does not exist; pass an explicit playset path or launch the Paradox launcher once to write "
           "`dlc_load.json`"},
      {"no path, dlc_load.json file (not read)", std::nullopt, tmp / "with_file", false, false,
       (tmp / "with_file/dlc_load.json").string()},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a data directory cannot carry over to the next one.
    kelm::input::config::Config config;
    config.paradox_data_path = c.data;
    const auto source = resolve_input_source(c.arg, config);
    // Fatal on mismatch, because the lines below read error() or the value depending on failed.
    ASSERT_EQ(source.has_value(), !c.failed) << c.name;
    if (c.failed) {
      EXPECT_EQ(source.error(), c.path_or_error) << c.name;
    } else {
      EXPECT_EQ(source->is_project(), c.project) << c.name;
      EXPECT_EQ(source->path(), c.path_or_error) << c.name;
    }
  }
}

Finding finding(FindingChannel channel) {
  Finding f;
  // The ids differ by channel, so that a test can search the output for a finding of one channel.
  f.rule_id = channel == FindingChannel::Strict ? "s" : "a";
  f.channel = channel;
  f.message = "m";
  return f;
}

CheckResult result_with(bool fatal, bool strict, bool advisory) {
  CheckResult r;
  if (fatal) r.fatal_errors.push_back("broken");
  if (strict) r.findings.push_back(finding(FindingChannel::Strict));
  if (advisory) r.findings.push_back(finding(FindingChannel::Advisory));
  // Only the findings list is filled by hand, so the channels are recomputed once all findings are
  // in it.
  r.recompute_channels();
  return r;
}

// A fatal error gives 1 and outranks everything else. Otherwise the result is 2 when the strict
// flag is set and strict findings exist, and 0 in the remaining cases. An advisory finding is
// present in every case, which shows that it does not affect the code.
TEST(ReportCheck, ExitCodes) {
  struct Case {
    bool fatal, strict_findings, strict_flag;
    arg::ChannelArg channel;
    int code;
  };
  const Case cases[] = {
      {false, false, true, arg::ChannelArg::All, 0},  {false, true, false, arg::ChannelArg::All, 0},
      {false, true, true, arg::ChannelArg::All, 2},   {true, true, true, arg::ChannelArg::All, 1},
      {false, true, true, arg::ChannelArg::Strict, 2}, {true, false, false, arg::ChannelArg::All, 1},
  };
  for (const Case& c : cases) {
    arg::CheckArgs args;
    args.strict = c.strict_flag;
    args.channel = c.channel;
    std::ostringstream out;
    EXPECT_EQ(check::report_check(args, result_with(c.fatal, c.strict_findings, true), out), c.code)
        << c.fatal << c.strict_findings << c.strict_flag;
  }
}

TEST(ReportCheck, StrictChannelEmptiesTheAdvisoryListOfTheJson) {
  arg::CheckArgs args;
  args.format = arg::OutputFormatArg::Json;
  args.channel = arg::ChannelArg::Strict;
  std::ostringstream out;
  ASSERT_TRUE(check::report_check(args, result_with(false, true, true), out).has_value());
  const std::string text = out.str();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\"advisory_findings\": [],"), std::string::npos) << text;
  // The search covers the whole document, so the advisory finding must be missing from the main
  // findings list as well.
  EXPECT_EQ(text.find("\"rule_id\": \"a\""), std::string::npos) << text;
}

TEST(ReportCheck, OutputFileHoldsTheReportWithoutAddedLineFeed) {
  TempDir tmp;
  arg::CheckArgs args;
  args.output = tmp / "report.txt";
  args.parse_issue_report = tmp / "issues.json";
  std::ostringstream out;
  ASSERT_TRUE(check::report_check(args, CheckResult{}, out).has_value());
  // With an output file, the stream receives this notice alone and the report goes to the file.
  EXPECT_EQ(out.str(), "check result written to: " + (tmp / "report.txt").string() + "\n");
  const std::string report = slurp(tmp / "report.txt");
  EXPECT_TRUE(report.starts_with("Kelm Check Report\n"));
  EXPECT_TRUE(report.ends_with("Findings by rule: (no findings)"));
  EXPECT_EQ(slurp(tmp / "issues.json"), "[]");
}

// Both outputs must be written through the existing path. Writing a temporary file and renaming it
// over the target would turn the FIFO into a regular file and cut the link.
TEST(ReportCheck, OutputsToAFifoAndThroughALinkStayWhatTheyAre) {
  TempDir tmp;
  const auto fifo = tmp / "report.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The target does not exist yet and is relative to the link's own directory, so writing through
  // the link has to create it there.
  std::filesystem::create_symlink("issues-target.json", tmp / "issues.json");
  // Opening a FIFO for writing blocks until a reader opens it, so the reader must start first and
  // on its own thread. A deferred launch would read only at get(), after report_check had already
  // blocked for good.
  auto read = std::async(std::launch::async, [&] { return slurp(fifo); });
  arg::CheckArgs args;
  args.output = fifo;
  args.parse_issue_report = tmp / "issues.json";
  std::ostringstream out;
  ASSERT_TRUE(check::report_check(args, CheckResult{}, out).has_value());
  EXPECT_TRUE(read.get().starts_with("Kelm Check Report\n"));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "the FIFO was renamed over";
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "issues.json")) << "the link was replaced";
  EXPECT_EQ(slurp(tmp / "issues-target.json"), "[]");
}

TEST(ReportCheck, ParseIssueReportInAMissingDirectoryFailsBeforeTheReport) {
  TempDir tmp;
  arg::CheckArgs args;
  // The missing directory is not created. The call fails before it prints, so no report appears
  // without its issue file.
  args.parse_issue_report = tmp / "missing/issues.json";
  std::ostringstream out;
  const auto r = check::report_check(args, CheckResult{}, out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(out.str(), "");
}

TEST(ParseIssueReport, FamiliesInLowerCase) {
  using kelm::model::semantic::DocumentFamily;
  const std::vector<kelm::model::analysis::ParseIssueRecord> records = {
      {DocumentFamily::Localisation, "m", "localisation/a_l_english.yml", 2, 3, "bad"}};
  EXPECT_EQ(check::parse_issue_report_json(records),
            "[\n  {\n    \"family\": \"localisation\",\n    \"mod_id\": \"m\",\n    \"path\": "
            "\"localisation/a_l_english.yml\",\n    \"line\": 2,\n    \"column\": 3,\n    \"message\": \"bad\"\n  }\n]");
}

// A mod directory with one unmatched closing brace.
struct ModDir {
  TempDir tmp;
  kelm::testing::ScopedEnv env;
  std::filesystem::path mod;

  ModDir() {
    env.set("KELM_DATA_DIR", (tmp / "data").string());
    env.set("HOME", (tmp / "home").string());
    mod = tmp / "mymod";
    tmp.write("mymod/events/a.txt", "a = { b = 1 }\n}\nc = 2\n");
    tmp.write("mymod/common/clean.txt", "x = 1\n");
  }

  struct Run {
    CommandResult result;
    std::string out;
  };
  // Chooses the mode as the tests need it: a set restore directory wins, and the other flags are
  // then not looked at. The default config has no launcher data directory.
  Run run(arg::CheckArgs args, kelm::input::config::Config config = {}) const {
    std::ostringstream out;
    CommandResult r = args.restore ? check::run_restore_mode(*args.restore, out)
                                   : check::run_repair_mode(args, config, out);
    return {std::move(r), out.str()};
  }
};

TEST(CheckRepairMode, DiffShowsTheRepairAndWritesNothing) {
  ModDir m;
  arg::CheckArgs args;
  args.playset_path = m.mod;
  args.diff = true;
  // Set together with diff to show that diff wins: the file still has its brace at the end.
  args.fix = true;
  const auto r = m.run(args);
  ASSERT_TRUE(r.result.has_value()) << r.result.error().display();
  // The value 1 reports that there is something to repair; it is a successful result, not an
  // error.
  EXPECT_EQ(*r.result, 1);
  // The brace line becomes an empty line instead of vanishing, so the hunk covers three lines
  // before and three after.
  EXPECT_EQ(r.out, "--- a/mymod/events/a.txt\n+++ b/mymod/events/a.txt\n@@ -1,3 +1,3 @@\n a = { b = 1 }\n-}\n+\n c = 2\n");
  EXPECT_EQ(slurp(m.mod / "events/a.txt"), "a = { b = 1 }\n}\nc = 2\n");
}

TEST(CheckRepairMode, FixInPlaceThenRestoreGivesBackTheOriginalBytes) {
  ModDir m;
  arg::CheckArgs args;
  args.playset_path = m.mod;
  args.fix = true;
  const auto fixed = m.run(args);
  ASSERT_TRUE(fixed.result.has_value()) << fixed.result.error().display();
  EXPECT_EQ(*fixed.result, 0);
  // 2:1 is the line and column of the unmatched brace.
  EXPECT_TRUE(fixed.out.starts_with("fix mymod: events/a.txt\n  2:1 [unmatched_closing_brace] ")) << fixed.out;
  const auto at = fixed.out.find("the originals are in ");
  ASSERT_NE(at, std::string::npos) << fixed.out;
  // The searched phrase is 21 characters long, so the directory starts at `at + 21` and ends
  // before the line feed.
  const std::string dir = fixed.out.substr(at + 21, fixed.out.find('\n', at) - at - 21);
  EXPECT_NE(fixed.out.find("undo with: kelm check --restore \"" + dir + "\"\n"), std::string::npos);
  EXPECT_EQ(fixed.out.find("Steam replaces"), std::string::npos);
  EXPECT_EQ(slurp(m.mod / "events/a.txt"), "a = { b = 1 }\n\nc = 2\n");

  // Starts from fresh arguments: the backup directory alone has to be enough to find the mod's
  // files.
  arg::CheckArgs restore;
  restore.restore = dir;
  restore.fix = true;  // ignored: restore wins
  const auto restored = m.run(restore);
  ASSERT_TRUE(restored.result.has_value());
  EXPECT_EQ(restored.out, "restored " + (m.mod / "events/a.txt").string() + "\n");
  EXPECT_EQ(slurp(m.mod / "events/a.txt"), "a = { b = 1 }\n}\nc = 2\n");
}

TEST(CheckRepairMode, PatchModWithLauncherStub) {
  ModDir m;
  kelm::input::config::Config config;
  // The stub is written below this directory, in its mod folder; the folder is not created
  // beforehand.
  config.paradox_data_path = m.tmp / "paradox";
  arg::CheckArgs args;
  args.playset_path = m.mod;
  args.fix = true;
  // The last component of this path names the stub: patch becomes kelm_patch.mod.
  args.patch_mod = m.tmp / "patch";
  const auto r = m.run(args, config);
  ASSERT_TRUE(r.result.has_value()) << r.result.error().display();
  EXPECT_NE(r.out.find("wrote the patch mod \"Kelm syntax fixes\" to " + (m.tmp / "patch").string() + "\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("the launcher lists it through " + (m.tmp / "paradox/mod/kelm_patch.mod").string() +
                       "; enable it after the mods it fixes\n"),
            std::string::npos)
      << r.out;
  // The patch mod holds the whole repaired file under the same relative path, while the source mod
  // keeps its brace.
  EXPECT_EQ(slurp(m.tmp / "patch/events/a.txt"), "a = { b = 1 }\n\nc = 2\n");
  EXPECT_EQ(slurp(m.mod / "events/a.txt"), "a = { b = 1 }\n}\nc = 2\n");
}

// A plain mod directory can be fixed without naming a target, but a playset and a Workshop item
// cannot. Both errors name the two ways out, a patch mod or --in-place.
TEST(CheckRepairMode, Refusals) {
  ModDir m;
  struct Case {
    const char* name;
    arg::CheckArgs args;
    std::string error;
  };
  arg::CheckArgs playset_fix;
  playset_fix.playset_path = m.tmp.write("dlc_load.json", "{}");
  playset_fix.fix = true;
  arg::CheckArgs workshop_fix;
  // The directory is taken for a Workshop item from its path alone; nothing else here marks it as
  // one.
  const auto workshop = m.tmp / "steamapps/workshop/content/236850/1";
  m.tmp.write("steamapps/workshop/content/236850/1/events/a.txt", "}\n");
  workshop_fix.playset_path = workshop;
  workshop_fix.fix = true;
  const Case cases[] = {
      {"playset without target", playset_fix,
       "fixing a playset writes either a patch mod (--patch-mod <DIR>) or the mods' own files (--in-place)"},
      {"workshop directory without target", workshop_fix,
       workshop.string() + " is a Steam Workshop mod, whose files Steam replaces when it updates; write a patch mod "
                           "(--patch-mod <DIR>) or fix its own files with a backup (--in-place)"},
  };
  for (const Case& c : cases) {
    const auto r = m.run(c.args);
    ASSERT_FALSE(r.result.has_value()) << c.name;
    EXPECT_EQ(r.result.error().display(), c.error) << c.name;
  }
  arg::CheckArgs unsafe_alone;
  unsafe_alone.unsafe_fixes = true;
  // Goes through handle_check, since this combination of flags is refused there; the cases above
  // call the repair mode itself.
  const auto r = check::handle_check(unsafe_alone, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "--unsafe-fixes applies with --fix or --diff");
}

// Steam undoes in-place fixes of a Workshop item only; other mods are not warned about it.
TEST(CheckRepairMode, InPlaceFixOfAWorkshopItemWarnsThatSteamUndoesIt) {
  ModDir m;
  const auto workshop = m.tmp / "steamapps/workshop/content/236850/1";
  m.tmp.write("steamapps/workshop/content/236850/1/events/a.txt", "a = 1\n}\n");
  arg::CheckArgs args;
  args.playset_path = workshop;
  args.fix = true;
  // The explicit target lifts the refusal that the same kind of directory meets without one, and
  // the warning takes its place.
  args.in_place = true;
  const auto r = m.run(args);
  ASSERT_TRUE(r.result.has_value()) << r.result.error().display();
  // The leading line feed in the search demands that the warning starts a line of its own.
  EXPECT_NE(r.out.find("\nSteam replaces a Workshop mod's files when the mod updates"), std::string::npos) << r.out;
}

TEST(CheckRepairMode, CleanDirectoryFixWritesNothing) {
  TempDir tmp;
  kelm::testing::ScopedEnv env;
  env.set("KELM_DATA_DIR", (tmp / "data").string());
  env.set("HOME", (tmp / "home").string());
  tmp.write("clean/events/a.txt", "a = 1\n");
  arg::CheckArgs args;
  args.playset_path = tmp / "clean";
  args.fix = true;
  args.patch_mod = tmp / "patch";
  std::ostringstream out;
  // With no fault found, the run ends with 0 and prints nothing, and neither the patch mod nor a
  // backup directory is created, although a patch mod was asked for.
  EXPECT_EQ(check::run_repair_mode(args, {}, out), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(tmp / "patch"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "data/repair-backups"));
}

TEST(LauncherStubStem, Cases) {
  // Spaces, brackets and dots each become an underscore, and the two bytes of one non-ASCII letter
  // become a single one. A trailing slash or "/." is skipped to reach the last real name, and "."
  // has none, so it falls back to "merge". The literal is split after \x9c because "b" and "e" are
  // hex digits and would be read as part of the escape.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {"out/merged-mod", "merged-mod"}, {"My Mod (beta 2.1)", "My_Mod__beta_2_1_"}, {"\xC3\x9c" "ber", "_ber"},
      {"out/merged/", "merged"},        {"out/merged/.", "merged"},                  {".", "merge"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(merge::launcher_stub_stem(path), stem) << path;
  // The byte 0xFF cannot occur in UTF-8. The message shows it as U+FFFD, whose encoding is EF BF
  // BD, so the error text itself stays valid.
  EXPECT_EQ(merge::launcher_stub_stem("out/\xFF").error(),
            "output directory name out/\xEF\xBF\xBD is not valid UTF-8, so it cannot name a launcher stub");
}

TEST(InstallLauncherStub, ReusesItsOwnStubAndNumbersAroundOthers) {
  TempDir tmp;
  // Both directories end in patch, so both ask for kelm_patch.mod, and the second has to move on
  // to kelm_patch_2.mod.
  std::filesystem::create_directories(tmp / "a/patch");
  std::filesystem::create_directories(tmp / "b/patch");
  const auto first = merge::install_launcher_stub(tmp / "a/patch", tmp / "paradox", "Kelm syntax fixes");
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, tmp / "paradox/mod/kelm_patch.mod");
  // The comment line holds the directory as it was passed, while path= holds it resolved through
  // symlinks.
  EXPECT_EQ(slurp(*first), "# kelm-managed launcher stub for " + (tmp / "a/patch").string() +
                               "\nname=\"Kelm syntax fixes (patch)\"\npath=\"" +
                               std::filesystem::canonical(tmp / "a/patch").string() + "\"\nsupported_version=\"*\"\n");
  const auto other = merge::install_launcher_stub(tmp / "b/patch", tmp / "paradox", "Kelm syntax fixes");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, tmp / "paradox/mod/kelm_patch_2.mod");
  // A repeated install for the same directory returns its existing stub instead of taking a new
  // number, even under another title. Checking b before a shows that the numbered stub is found
  // again too.
  EXPECT_EQ(merge::install_launcher_stub(tmp / "b/patch", tmp / "paradox", "x"), *other);
  EXPECT_EQ(merge::install_launcher_stub(tmp / "a/patch", tmp / "paradox", "x"), *first);
}

}  // namespace
}  // namespace kelm_cli::cli::handler

namespace kelm_cli::cli::handler {
namespace {

// national-ideas-revised has a `}` that closes nothing a few lines before the end of events/flavorDAN.txt.
TEST(CheckRepairModeRealData, FlavorDanUnmatchedBraceDiffAndPatchMod) {
  const char* root = std::getenv("KELM_REALDATA");
  // An unset and an empty variable are treated alike; the test is skipped and does not fail.
  if (root == nullptr || *root == '\0') GTEST_SKIP() << "KELM_REALDATA is not set";
  const auto mod = std::filesystem::path(root) / "national-ideas-revised";
  if (!std::filesystem::is_directory(mod)) GTEST_SKIP() << "national-ideas-revised is absent";
  TempDir tmp;
  kelm::testing::ScopedEnv env;
  env.set("HOME", (tmp / "home").string());
  arg::CheckArgs args;
  args.playset_path = mod;
  args.diff = true;
  std::ostringstream diff;
  ASSERT_TRUE(check::run_repair_mode(args, {}, diff).has_value());
  const std::string text = diff.str();
  const auto at = text.find("--- a/national-ideas-revised/events/flavorDAN.txt\n");
  ASSERT_NE(at, std::string::npos) << text.substr(0, 2000);
  const auto hunk_end = text.find("\n--- ", at + 1);
  // Cuts out the part for this one file, from its header to the next file header, or to the end if
  // it is the last. The rest of the mod may have repairs of its own, which must not satisfy the
  // search below.
  const std::string hunk = text.substr(at, hunk_end == std::string::npos ? std::string::npos : hunk_end - at);
  // Tabs and CRLF line ends must survive: the brace goes, but the two tabs before it and the
  // "\r\n" after it stay.
  EXPECT_NE(hunk.find("\n \t\t\tmanuever = 5\r\n-\t\t}\r\n+\t\t\r\n \t\t\r\n \t\t}\r\n \t}\r\n"),
            std::string::npos)
      << hunk;

  args.diff = false;
  args.fix = true;
  // The repair is written to the temporary directory, so the real mod is only read.
  args.patch_mod = tmp / "patch";
  std::ostringstream out;
  ASSERT_TRUE(check::run_repair_mode(args, {}, out).has_value());
  const std::string patched = slurp(tmp / "patch/events/flavorDAN.txt");
  const auto decoded = kelm::game::eu4::text::decode_paradox_bytes(patched);
  // Parsing the patched file again shows that removing this brace was enough: no diagnostic
  // remains anywhere in it.
  const auto [file, diagnostics] = kelm::game::eu4::script::parser::parse_clausewitz_content("events/flavorDAN.txt",
                                                                                          decoded.view());
  EXPECT_TRUE(diagnostics.empty()) << diagnostics.size();
}

}  // namespace
}  // namespace kelm_cli::cli::handler
