// `kelm test` as a user runs it: --api, the PATH forms, the listing exits and --no-run, on the
// small mods under fixtures/event-tests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "run_kelm.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

namespace kelm_cli::testing {
namespace {

namespace fs = std::filesystem;
using kelm::testing::TempDir;

// Both messages are compared with standard error as a whole, so the wording and the final newline
// matter. This one is for tests that were found and then all deselected by -k or -m; the next one
// is for a PATH in which there was nothing to select from.
constexpr const char* kHint = "no tests selected: -k and -m deselected every test found\n";
constexpr const char* kNoneFound = "no tests found: no event under PATH carries a test annotation\n";

// A copy of the fixture mods in a temporary directory, which is also the run's TMPDIR and HOME.
class TestCommand : public ::testing::Test {
 protected:
  // The path is resolved first because kelm refuses an input that passes through a symlink, and
  // because expected messages and paths below are built from base_. Working on a copy lets a test
  // add files, links and descriptors without changing the shared fixtures.
  TestCommand() {
    base_ = fs::canonical(tmp_.path());
    fs::copy(kelm::testing::fixtures_dir() / "event-tests", base_ / "mods", fs::copy_options::recursive);
    fs::create_directories(base_ / "tmp");
    fs::create_directories(base_ / "home");
  }

  // Puts the subcommand in front, so callers pass only what follows `kelm test`. TMPDIR is pinned
  // because NoRunWritesOneDirectoryPerSession predicts the default output directory, which lies
  // under it.
  RunResult test(std::vector<std::string> args) {
    args.insert(args.begin(), "test");
    return run_kelm(args, {"TMPDIR=" + (base_ / "tmp").string(), "HOME=" + (base_ / "home").string()});
  }
  std::string mod(const std::string& rel) const { return (base_ / "mods" / rel).string(); }

  // Must be constructed before the constructor body runs, since base_ is the resolved form of its
  // path.
  TempDir tmp_;
  fs::path base_;
};

// The node ids of a text listing's case lines (not those of left-out cases), in order.
std::vector<std::string> node_ids(const std::string& listing) {
  // A case line has tab-separated fields: kind, position, node id, start, AI setting and session.
  // The node id is therefore what lies between the second and the third tab.
  std::vector<std::string> ids;
  std::size_t line = 0;
  while (line < listing.size()) {
    const std::size_t end = listing.find('\n', line);
    const std::string text = listing.substr(line, end - line);
    line = end + 1;
    // The AI field marks a case line, so any line without it is passed over.
    if (text.find("\tai=") == std::string::npos) continue;
    const std::size_t first = text.find('\t');
    const std::size_t second = text.find('\t', first + 1);
    // For "smoke\tevents/flavor.txt:3:1\tFlavor Mod::events/flavor.txt::flavor.1::#0\t..." the
    // first tab is at 5 and the second at 27. The id starts at 28, the third tab is at 71, and 71
    // - 27 - 1 gives its length of 43.
    ids.push_back(text.substr(second + 1, text.find('\t', second + 1) - second - 1));
  }
  return ids;
}

TEST_F(TestCommand, ApiDescribesTheAnnotations) {
  const RunResult all = test({"--api"});
  EXPECT_EQ(all.status, 0);
  EXPECT_TRUE(all.out.starts_with("#test(...)\n")) << all.out;
  EXPECT_NE(all.out.find("\n#parametrize(...)\n"), std::string::npos);
  // The block form of tests/ files, with each of its keys.
  for (const char* shown : {"\ntests/ blocks\n", "  fixture = { name = NAME effect = ", " check = { CONDITIONS }",
                            "  test = { name = ", " use = { FIXTURES } fire = EVENT_ID "})
    EXPECT_NE(all.out.find(shown), std::string::npos) << shown;

  const RunResult json = test({"--api", "--format", "json"});
  EXPECT_EQ(json.status, 0);
  // Adding or removing an annotation changes this count.
  EXPECT_EQ(nlohmann::json::parse(json.out)["annotations"].size(), 6U);
  // Checked on the raw text, because the parser accepts the document with or without its last
  // newline.
  EXPECT_TRUE(json.out.ends_with("}\n"));

  const RunResult mark = test({"--api", "mark", "--format", "json"});
  // Compared byte for byte, so a change to the layout of the JSON needs the same change in
  // api_mark.json.
  EXPECT_EQ(mark.out, kelm::testing::slurp(kelm::testing::fixtures_dir() / "test-documents" / "api_mark.json"));

  // A parameter name is looked up as well as an annotation name. The answer is headed by the
  // annotation that takes the parameter and shows both forms of tag, but leaves out its sibling
  // parameter time.
  const RunResult tag = test({"--api", "tag"});
  EXPECT_EQ(tag.status, 0);
  EXPECT_TRUE(tag.out.starts_with("#test(...)\n")) << tag.out;
  EXPECT_NE(tag.out.find("\n  tag (country tag): "), std::string::npos);
  EXPECT_NE(tag.out.find("\n  tag ({ country tag ... }): "), std::string::npos);
  EXPECT_EQ(tag.out.find("time ("), std::string::npos);

  // Even with JSON asked for, the error is plain text on standard error, and standard output stays
  // empty so that a reader gets no partial document.
  const RunResult unknown = test({"--api", "nope", "--format", "json"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "error: unknown annotation or parameter: nope\n");
}

TEST_F(TestCommand, CollectOnlyListsTheCasesAndTheirSessions) {
  const RunResult r = test({mod("flavor_mod"), "--collect-only"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole listing is pinned: the order of the cases (events before tests), the tabs, and
  // session numbers that start at 1. Each case gets a session alone, with the reason given after
  // the colon.
  EXPECT_EQ(r.out,
            "smoke\tevents/flavor.txt:3:1\tFlavor Mod::events/flavor.txt::flavor.1::#0\t1444.11.11 SWE\tai=off\tsession "
            "1 alone: runner unsupported\n"
            "assertion\tevents/flavor.txt:12:1\tFlavor Mod::events/flavor.txt::flavor.2::#0\t1444.11.11 "
            "SWE\tai=off\tsession 2 alone: runner unsupported\n"
            "assertion\ttests/cases.txt:5:1\tFlavor Mod::tests/cases.txt::fires flavor one\t1444.11.11 "
            "SWE\tai=off\tsession 3 alone: runner unsupported\n");
  EXPECT_EQ(r.err, "");
  const RunResult json = test({mod("flavor_mod"), "--collect-only", "--format", "json"});
  EXPECT_EQ(json.status, 0);
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["cases"].size(), 3U);
  // The text lines show no marks, so the xfail reason can be checked only in the JSON form.
  EXPECT_EQ(doc["cases"][1]["marks"]["xfail"]["reason"], "not yet");
}

TEST_F(TestCommand, PathForms) {
  const std::vector<std::string> all{"Flavor Mod::events/flavor.txt::flavor.1::#0",
                                     "Flavor Mod::events/flavor.txt::flavor.2::#0",
                                     "Flavor Mod::tests/cases.txt::fires flavor one"};
  // Naming the events directory selects the whole mod, including the case in tests/cases.txt. A
  // single file narrows the listing to its own cases, and a "::" suffix narrows it further to one
  // event.
  EXPECT_EQ(node_ids(test({mod("flavor_mod/events"), "--collect-only"}).out), all);
  EXPECT_EQ(node_ids(test({mod("flavor_mod/events/flavor.txt"), "--collect-only"}).out),
            (std::vector<std::string>{all[0], all[1]}));
  EXPECT_EQ(node_ids(test({mod("flavor_mod/events/flavor.txt") + "::flavor.2", "--collect-only"}).out),
            std::vector<std::string>{all[1]});

  // A link inside events is not followed; a file below events has the mod as its root, one
  // elsewhere its own directory.
  fs::create_symlink(base_ / "mods/bypass_mod/events/bypass.txt", base_ / "mods/flavor_mod/events/linked.txt");
  EXPECT_EQ(node_ids(test({mod("flavor_mod"), "--collect-only"}).out), all);
  fs::create_directories(base_ / "mods/flavor_mod/events/sub");
  fs::create_directories(base_ / "mods/flavor_mod/common");
  // The same text goes into both files, so the two ids can differ only because of where the files
  // lie. They are written after the last comparison with `all`, which a further file under events
  // would upset.
  const std::string event =
      "#test(tag = SWE, time = 1444.11.11)\ncountry_event = { id = flavor.9 hidden = yes is_triggered_only = yes }\n";
  std::ofstream(base_ / "mods/flavor_mod/events/sub/a.txt") << event;
  std::ofstream(base_ / "mods/flavor_mod/common/a.txt") << event;
  EXPECT_EQ(node_ids(test({mod("flavor_mod/events/sub/a.txt"), "--collect-only"}).out),
            std::vector<std::string>{"Flavor Mod::events/sub/a.txt::flavor.9::#0"});
  // With common as the root, the directory's name takes the place of the mod name and the path in
  // the id shrinks to a.txt.
  EXPECT_EQ(node_ids(test({mod("flavor_mod/common/a.txt"), "--collect-only"}).out),
            std::vector<std::string>{"common::a.txt::flavor.9::#0"});

  // The content is that of a file accepted just above, so the upper-case extension alone causes
  // the refusal.
  fs::copy_file(base_ / "mods/flavor_mod/common/a.txt", base_ / "mods/flavor_mod/events/b.TXT");
  const RunResult upper = test({mod("flavor_mod/events/b.TXT"), "--collect-only"});
  EXPECT_EQ(upper.status, 1);
  EXPECT_EQ(upper.err, "error: " + mod("flavor_mod/events/b.TXT") + ": explicit test input must be an event .txt file\n");

  // The link is a parent of the mod, not the mod itself. The message names the link that was met,
  // not the full path that was given.
  fs::create_directory_symlink(base_ / "mods", base_ / "linked");
  const RunResult linked = test({(base_ / "linked/flavor_mod").string(), "--collect-only"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "error: test input must not traverse a symlink: " + (base_ / "linked").string() + "\n");
}

// EU4's own encoding: an event file (and a descriptor) in windows-1252 is read as the game reads
// it, and its generated test mod carries the same bytes.
TEST_F(TestCommand, Windows1252EventFilesAreReadAsTheGameReadsThem) {
  fs::create_directories(base_ / "mods/latin_mod/events");
  // A lone e9 byte is how windows-1252 writes the accented letter, and it is not valid UTF-8. A
  // C++ hex escape swallows every hex digit after it, so each one here is followed by a character
  // that is not a hex digit, such as the space here or the "o" after \xe7.
  std::ofstream(base_ / "mods/latin_mod/descriptor.mod") << "name = \"Caf\xe9 Mod\"\n";
  std::ofstream(base_ / "mods/latin_mod/events/latin.txt")
      << "namespace = latin\n# Fran\xe7ois's event\n"
         "#test(tag = FRA, time = 1444.11.11, effect = { set_country_flag = caf\xe9 })\n"
         "country_event = {\n\tid = latin.1\n\thidden = yes\n\tis_triggered_only = yes\n}\n";
  const RunResult listed = test({mod("latin_mod"), "--collect-only"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // Listings are written in UTF-8, so the single byte e9 of the descriptor comes out as the pair
  // c3 a9.
  EXPECT_EQ(node_ids(listed.out), std::vector<std::string>{"Caf\xc3\xa9 Mod::events/latin.txt::latin.1::#0"});
  EXPECT_EQ(listed.err, "");

  const RunResult bundled = test({mod("latin_mod"), "--no-run", "--out", (base_ / "bundles").string()});
  EXPECT_EQ(bundled.status, 0) << bundled.err;
  // Without this flag the loop would pass when no generated file holds the effect at all.
  bool found = false;
  for (const auto& entry : fs::recursive_directory_iterator(base_ / "bundles")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    const std::string text = kelm::testing::slurp(entry.path());
    // The search stops before the accented letter, so a file that had been re-encoded as UTF-8 is
    // still picked up here and then fails the check for the byte e9.
    if (text.find("set_country_flag = caf") == std::string::npos) continue;
    found = true;
    EXPECT_NE(text.find("set_country_flag = caf\xe9"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(found);
}

TEST_F(TestCommand, ModNameFallsBackToTheDirectory) {
  // A blank name and one containing "::", the separator inside node ids, are both unusable as the
  // first part of an id.
  for (const char* name : {"   ", "a::b"}) {
    // Opening the stream truncates the previous descriptor, and the temporary closes at the end of
    // the statement, so kelm reads the finished file.
    std::ofstream(base_ / "mods/flavor_mod/descriptor.mod") << "name = \"" << name << "\"\n";
    EXPECT_EQ(node_ids(test({mod("flavor_mod/events/flavor.txt::flavor.1"), "--collect-only"}).out),
              std::vector<std::string>{"flavor_mod::events/flavor.txt::flavor.1::#0"})
        << name;
  }
}

TEST_F(TestCommand, ListingExits) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool listing;      // the case lines are printed
    std::string err;   // standard error, exactly
  };
  const std::string blocked = mod("blocked_mod");
  const std::string bypass = mod("bypass_mod");
  const std::string fire_error =
      "tests/cases.txt:5:9: error: blocked.1 must declare hidden = yes and is_triggered_only = yes to be fired\n";
  const std::string flag_error = "events/bypass.txt:3:46: error: has_country_flag is a trigger, but this block runs effects\n";
  // One path shared by the rows that pass --out, so the check at the end of each round shows that
  // none of them has created it.
  const std::string out = (base_ / "out").string();
  // The two diagnostics behave differently. --run-anyway turns the exit of the flag error from 1
  // to 0 while the message is still printed, but it leaves the firing error at 1. An empty
  // selection prints the hint and no cases.
  for (const Row& row : {
           Row{"blocked", {blocked}, 1, true, fire_error},
           Row{"blocked_no_run", {blocked, "--no-run", "--out", out}, 1, true, fire_error},
           Row{"not_bypassable", {blocked, "--no-run", "--run-anyway", "--out", out}, 1, true, fire_error},
           Row{"bypassable_collect_only", {bypass, "--collect-only"}, 1, true, flag_error},
           Row{"bypassable_collect_only_run_anyway", {bypass, "--collect-only", "--run-anyway"}, 0, true, flag_error},
           Row{"nothing_selected", {mod("flavor_mod"), "-k", "nomatch", "--no-run", "--out", out}, 1, false, kHint},
           Row{"collect_nothing", {mod("flavor_mod"), "-m", "slow", "--collect-only"}, 1, false, kHint},
       }) {
    const RunResult r = test(row.args);
    EXPECT_EQ(r.status, row.status) << row.name;
    // "ai=off" stands in for the case lines here, so these rows do not depend on the listing's
    // full text.
    EXPECT_EQ(r.out.find("ai=off") != std::string::npos, row.listing) << row.name << ": " << r.out;
    EXPECT_EQ(r.err, row.err) << row.name;
    EXPECT_FALSE(fs::exists(base_ / "out")) << row.name;
  }
  // The command line already refuses the pair; nothing is written either way.
  const RunResult both = test({mod("flavor_mod"), "--collect-only", "--no-run", "--out", out});
  EXPECT_NE(both.status, 0);
  EXPECT_FALSE(fs::exists(base_ / "out"));

  fs::create_directories(base_ / "mods/empty_mod");
  // No game path and no listing option is given, and the message is still exactly kNoneFound, so
  // the empty mod is reported before any complaint about a game.
  const RunResult empty = test({mod("empty_mod")});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, kNoneFound);
}

TEST_F(TestCommand, NoRunWritesOneDirectoryPerSession) {
  const RunResult text = test({mod("flavor_mod"), "--no-run", "--out", (base_ / "out").string()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, (base_ / "out/session_0001/bundle.json").string() + "\n" +
                          (base_ / "out/session_0002/bundle.json").string() + "\n" +
                          (base_ / "out/session_0003/bundle.json").string() + "\n");
  EXPECT_EQ(kelm::testing::entry_names(base_ / "out"),
            (std::vector<std::string>{"session_0001", "session_0002", "session_0003"}));
  const auto bundle = nlohmann::json::parse(kelm::testing::slurp(base_ / "out/session_0002/bundle.json"));
  EXPECT_EQ(bundle["source_root"], (base_ / "mods/flavor_mod").string());
  // Directory names count sessions from 1, while the field in the bundle counts from 0, so
  // session_0002 holds session 1.
  EXPECT_EQ(bundle["session"], 1);
  // Keys are paths relative to the session directory, and the content recorded for each must equal
  // the file on disk.
  for (const auto& [file, content] : bundle["files"].items())
    EXPECT_EQ(kelm::testing::slurp(base_ / "out/session_0002" / file), content.get<std::string>()) << file;

  // The default output directory is named for the run, under TMPDIR.
  const RunResult json = test({mod("bypass_mod"), "--no-run", "--run-anyway", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  // The id is not known beforehand, so it is taken from the output and used to rebuild the
  // directory name and the complete text, which also pins key order, indentation and the last
  // newline.
  const std::string run_id = doc["run_id"];
  const fs::path output = base_ / "tmp" / ("kelm-tests-" + run_id);
  EXPECT_EQ(json.out, "{\n  \"bundles\": [\n    \"" + (output / "session_0001/bundle.json").string() +
                          "\"\n  ],\n  \"output\": \"" + output.string() + "\",\n  \"run_id\": \"" + run_id + "\"\n}\n");

  const RunResult inside = test({mod("flavor_mod"), "--no-run", "--out", mod("flavor_mod/out")});
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err, "error: test output must be outside the source mod\n");
}

TEST_F(TestCommand, RunningNeedsTheGame) {
  // This directory is never created. The run stops on it with standard output empty, so no listing
  // comes before the error.
  const std::string game = (base_ / "no-game").string();
  const RunResult r = test({mod("flavor_mod"), "--game-path", game});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: game path " + game + " is not a directory\n");
}

}  // namespace
}  // namespace kelm_cli::testing
