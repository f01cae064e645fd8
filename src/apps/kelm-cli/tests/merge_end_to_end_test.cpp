// `kelm merge` run as a user runs it, on a copy of a two-mod fixture playset, with throwaway
// configuration, data and cache roots.
#include "run_kelm.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/project/repairs/source_repair.h"
#include "testing/build_paths.h"
#include "testing/steam_fixture.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::exec_kelm;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below `root` with its content, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = read_text(entry.path());
  return files;
}

// Names in `dir` that start with ".kelm-merge-": analysis directories left behind. A discarded
// analysis is removed by a process of its own, which may outlive the run by a moment on a busy
// machine: it is given that moment.
std::vector<std::string> leftovers(const fs::path& dir) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".kelm-merge-")) names.push_back(entry.path().filename().string());
    if (names.empty() || std::chrono::steady_clock::now() > until) return names;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The kelm.toml entries the review prints under "decide it in kelm.toml", indentation taken off.
std::string suggested_entries(const std::string& review) {
  std::string entries;
  std::istringstream in(review);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("    decide it in kelm.toml")) {
      inside = true;
    } else if (inside && line.starts_with("      ")) {
      entries += line.substr(6) + "\n";
    } else {
      inside = false;
    }
  }
  return entries;
}

// A condition one mod adds among the alternatives of an OR and another adds plainly.
constexpr const char* kAlternativeCb =
    "cb_new = {\n\tprerequisites = {\n\t\tFROM = {\n\t\t\tOR = {\n\t\t\t\ttechnology_group = western\n\t\t\t\t"
    "technology_group = eastern\n\t\t\t}\n\t\t\tslaves = 1\n\t\t}\n\t}\n}\n";
constexpr const char* kPlainCb =
    "cb_new = {\n\tprerequisites = {\n\t\tFROM = {\n\t\t\ttechnology_group = western\n\t\t\tslaves = 1\n\t\t}\n\t}\n}\n";

class MergeEndToEnd : public ::testing::Test {
 protected:
  MergeEndToEnd() {
    fs::copy(kelm::testing::fixtures_dir() / "merge-two-mods", work.path() / "playset", fs::copy_options::recursive);
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    env.push_back("HOME=" + work.path().string());
  }

  fs::path project() const { return work.path() / "playset" / "kelm.toml"; }

  // The fixture playset copied anew and no output, for each case of a table.
  fs::path fresh_playset() const {
    const fs::path playset = work.path() / "playset";
    fs::remove_all(playset);
    fs::remove_all(out());
    fs::copy(kelm::testing::fixtures_dir() / "merge-two-mods", playset, fs::copy_options::recursive);
    return playset;
  }
  fs::path out() const { return work.path() / "merged"; }

  RunResult merge(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"merge", project().string(), "--out", out().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kelm(args, env, work.path());
  }

  // The base data of the fixture's game, installed once per test.
  void install_base_data() const {
    const RunResult built =
        run_kelm({"data", "build", "eu4", "--from-game-path", (work.path() / "playset" / "game").string(), "--install"},
                 env);
    ASSERT_EQ(built.status, 0) << built.err;
  }

  std::string history() const { return read_text(cache_root.path() / "timings" / "merge-timings.jsonl"); }

  kelm::testing::TempDir work;
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir cache_root;
  kelm::testing::TempDir data_dir;
  std::vector<std::string> env;
};

TEST_F(MergeEndToEnd, RefusalsBeforeTheAnalysisAreRecordedAsErrors) {
  kelm::testing::TempDir other;
  other.write("notes.json", "{\"schema\": \"something else\"}");
  struct Case {
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {{"--review-json", (work.path() / "merged" / "review.json").string()}, "is inside --out"},
      {{"--review-json", (other.path() / "notes.json").string()}, "is not a kelm merge review"},
      {{"--exclude", "#1"}, "error: `--exclude` selects mods of the current EU4 playset; omit INPUT_SOURCE"},
  };
  for (const Case& c : cases) {
    const RunResult r = merge(c.extra);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(out()));
    EXPECT_NE(r.err.find("[merge] timing: total_ms="), std::string::npos) << r.err;
  }
  const std::string lines = history();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_NE(lines.find("\"error\""), std::string::npos) << lines;
  EXPECT_EQ(lines.find("\"exit "), std::string::npos) << lines;
  EXPECT_EQ(read_text(other.path() / "notes.json"), "{\"schema\": \"something else\"}");
}

TEST_F(MergeEndToEnd, AProjectFileThatDoesNotParseEndsThePreparation) {
  std::ofstream(project(), std::ios::app) << "[[overrides]\n";
  const RunResult r = merge({"--confirm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[merge] prepare_merge: start\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[merge] prepare_merge: failed elapsed_ms="), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error: failed to parse kelm config "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[merge] analyze: start"), std::string::npos) << r.err;
}

TEST_F(MergeEndToEnd, CommitsIntoAnAbsentOrEmptyOutput) {
  install_base_data();
  for (const bool empty_dir : {false, true}) {
    fs::remove_all(out());
    if (empty_dir) fs::create_directory(out());
    const RunResult r = merge({"--confirm", "--non-interactive", "--review-json", (work.path() / "review.json").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Kelm Merge Review\n")) << r.out;
    EXPECT_NE(r.out.find("\nKelm Merge Report\nstatus: READY\n"), std::string::npos) << r.out;
    EXPECT_NE(read_text(work.path() / "review.json").find("\"schema\": \"kelm.merge_review.v1\""), std::string::npos);
    const std::string effects = read_text(out() / "common" / "scripted_effects" / "zzz_kelm_scripted_effects.txt");
    EXPECT_NE(effects.find("add_prestige = 10"), std::string::npos) << effects;  // alpha's edit
    EXPECT_NE(effects.find("add_prestige = 20"), std::string::npos) << effects;  // beta's edit
    EXPECT_TRUE(leftovers(work.path()).empty());
    for (const char* stage : {"prepare_merge", "analyze", "render_review", "commit"})
      EXPECT_NE(r.err.find(std::string("[merge] ") + stage + ": done elapsed_ms="), std::string::npos) << stage;
  }
  EXPECT_NE(history().find("\"exit 0\""), std::string::npos);
}

// Copies of one scripted effect in several files, all loaded: alpha replaces the game's file by
// name and adds a changed copy after the game's; beta leaves that file alone and repeats the
// game's copy in a file of its own, which loads after it. The merged module holds the three
// copies as the playset loads them, each whole: beta's copy is no edit of alpha's.
TEST_F(MergeEndToEnd, CopiesOfADefinitionInSeveralFilesStayApartInLoadOrder) {
  const std::string chain = "\thidden_effect = {\n\t\tif = {\n\t\t\tlimit = {\n\t\t\t\thas_building = courthouse\n"
                            "\t\t\t}\n\t\t\tadd_building = town_hall\n\t\t}\n";
  const std::string game_copy = "effect_one = {\n\tadd_prestige = 1\n" + chain +
                                "\t\telse = {\n\t\t\tadd_building = courthouse\n\t\t}\n\t}\n}\n";
  const std::string alpha_copy = "effect_one = {\n\tadd_prestige = 1\n" + chain +
                                 "\t\telse_if = {\n\t\t\tlimit = {\n\t\t\t\thas_building = town_hall\n\t\t\t}\n"
                                 "\t\t\tadd_building = city_hall\n\t\t}\n"
                                 "\t\telse = {\n\t\t\tadd_building = courthouse\n\t\t}\n\t}\n}\n";
  const std::string effect_two = "effect_two = {\n\tadd_prestige = 2\n}\n";
  const fs::path playset = work.path() / "playset";
  const std::string folder = "common/scripted_effects/";
  kelm::testing::SteamFixture::write(playset / "game" / folder / "00_effects.txt", game_copy + effect_two);
  kelm::testing::SteamFixture::write(playset / "mods/alpha" / folder / "00_effects.txt",
                                     game_copy + effect_two + alpha_copy);
  fs::remove(playset / "mods/beta" / folder / "00_effects.txt");
  kelm::testing::SteamFixture::write(playset / "mods/beta" / folder / "beta_effects.txt", game_copy);
  install_base_data();

  const RunResult r = merge({"--confirm", "--non-interactive"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(out() / folder / "zzz_kelm_scripted_effects.txt"),
            game_copy + alpha_copy + game_copy + effect_two);
}

TEST_F(MergeEndToEnd, AReviewedRepairStandsInForTheFile) {
  install_base_data();
  const std::string broken = "namespace = alpha\ncountry_event = {\n\tid = alpha.1\n}\n}\n";
  const fs::path events = work.path() / "playset" / "mods" / "alpha" / "events";
  fs::create_directories(events);
  std::ofstream(events / "alpha.txt", std::ios::binary) << broken;
  const std::string project_text = read_text(project());

  const auto with_repair = [&](std::string sha256) {
    const kelm::project::repairs::SourceRepairEntry entry{
        "alpha", "events/alpha.txt", std::move(sha256), {{broken.size() - 2, broken.size() - 1, "}", ""}}};
    std::ofstream(project(), std::ios::binary) << project_text << "\n"
                                               << kelm::project::repairs::repairs_toml(std::vector{entry});
    fs::remove_all(out());
    return merge({"--confirm", "--non-interactive", "--review-all", "-v"});
  };
  const std::string sha = kelm::platform::hash::sha256_hex(broken);
  const RunResult repaired = with_repair(sha);
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(read_text(out() / "events" / "alpha.txt"), "namespace = alpha\ncountry_event = {\n\tid = alpha.1\n}\n\n");
  EXPECT_NE(repaired.out.find("accepted syntax repair: alpha:events/alpha.txt SHA256 " + sha + " (1 edits)"),
            std::string::npos)
      << repaired.out;
  for (const char* line : {"[merge] apply_reviewed_inputs: done", "[merge] prepare_transform ContentFamilyId(\"common/cultures\"): start",
                           "[merge] prepare_transform ContentFamilyId(\"interface\"): done", "[merge] prepare_transforms: done"})
    EXPECT_NE(repaired.err.find(line), std::string::npos) << line;

  const RunResult stale = with_repair(std::string(64, '0'));
  EXPECT_NE(stale.status, 0);
  EXPECT_NE(stale.err.find("validation error in events/alpha.txt: stale syntax decision for `alpha:events/alpha.txt`: "
                           "expected SHA256 " +
                           std::string(64, '0') + ", observed " + sha),
            std::string::npos)
      << stale.err;
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(MergeEndToEnd, WithoutATerminalNothingIsWrittenOrReplaced) {
  install_base_data();
  const RunResult kept = merge({});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("[kelm] analysis complete; output not written. Pass --confirm to commit it."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(out()));

  fs::create_directories(out());
  std::ofstream(out() / "mine.txt") << "keep me";
  const auto before = tree(out());
  const RunResult refused = merge({"--confirm"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("already exists and is non-empty; refusing to overwrite without a separate interactive "
                             "confirmation."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(tree(out()), before);
  EXPECT_TRUE(leftovers(work.path()).empty());
}

TEST_F(MergeEndToEnd, AnOutputOverlappingAnInputIsRefusedBeforeAnythingIsWritten) {
  install_base_data();
  const fs::path mod = work.path() / "playset" / "mods" / "alpha";
  for (const fs::path& target : {mod, mod / "merged", work.path() / "playset" / "mods"}) {
    const auto before = tree(work.path() / "playset");
    const RunResult r = run_kelm({"merge", project().string(), "--out", target.string(), "--confirm"}, env, work.path());
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Kelm Merge Report"), std::string::npos);
    EXPECT_EQ(tree(work.path() / "playset"), before) << target;
  }
}

TEST_F(MergeEndToEnd, AnOutputHoldingAFileTheMergeReadsIsRefusedBeforeAnyWork) {
  // A project file in a folder of its own, naming the fixture's game and mods by full path.
  const fs::path folder = work.path() / "project";
  const fs::path playset = work.path() / "playset";
  fs::create_directories(folder);
  std::ofstream(folder / "kelm.toml") << "[project]\ngame = \"eu4\"\ngame_path = \"" << (playset / "game").string()
                                      << "\"\n\n[[project.mods]]\nid = \"alpha\"\npath = \""
                                      << (playset / "mods" / "alpha").string() << "\"\n";
  const std::string held = (folder / "kelm.toml").string();
  struct Case {
    std::vector<std::string> args;
    std::string named;  // the file the refusal names
  } cases[] = {
      {{"merge", held, "--out", folder.string(), "--confirm"}, held},
      {{"merge", held, "--out", work.path().string(), "--confirm"}, held},
      {{"merge", project().string(), "--config", held, "--out", folder.string(), "--confirm"}, held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3]);
    const RunResult r = run_kelm(c.args, env, work.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("overlaps the read-only input " + c.named), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("resolve_input"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_regular_file(folder / "kelm.toml"));
    EXPECT_TRUE(leftovers(work.path()).empty());
    EXPECT_TRUE(leftovers(folder).empty());
  }
}

TEST_F(MergeEndToEnd, AFatalAnalysisWritesTheReviewAndAsksNothing) {
  install_base_data();
  std::ofstream(project(), std::ios::app) << "\n[[project.mods]]\nid = \"gone\"\npath = \"mods/gone\"\n";
  const fs::path review = work.path() / "review.json";
  const RunResult r = merge({"--review-json", review.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("status: blocked\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fatal errors:\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(review));
  EXPECT_EQ(r.err.find("[y/N]"), std::string::npos);
  EXPECT_EQ(r.err.find("analysis complete"), std::string::npos);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(MergeEndToEnd, APartialSuccessCommitsTheSafeUnitsAndInstallsTheStub) {
  // Both mods set the idea group's single category differently: a conflict that nobody answers
  // without a terminal, so the idea group keeps the playset's version (beta's, loaded last) and
  // everything is committed.
  for (const auto& [dir, category] : {std::pair{"game", "ADM"}, {"mods/alpha", "DIP"}, {"mods/beta", "MIL"}})
    kelm::testing::SteamFixture::write(work.path() / "playset" / dir / "common" / "ideas" / "00_ideas.txt",
                                       std::string("my_ideas = {\n\tcategory = ") + category +
                                           "\n\tstart = {\n\t\tland_morale = 0.1\n\t}\n}\n");
  const fs::path paradox = work.path() / "paradox";
  std::ofstream(config_dir.path() / "config.toml") << "paradox_data_path = \"" << paradox.string() << "\"\n";
  install_base_data();

  const RunResult r = merge({"--confirm", "--non-interactive"});
  // Committed, with one definition at the playset's version: not a clean merge.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("Kelm merged "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 merged with their conflicting definitions at the playset's version"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("\nKelm Merge Report\nstatus: PARTIAL_SUCCESS\nmanual_conflict_count: 1\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  - path: common/ideas/zzz_kelm_ideas.txt\n"), std::string::npos) << r.out;
  // The review and the tip count the one decision left open alike.
  EXPECT_NE(r.out.find("open decisions: 1 (one question per conflicting definition)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Tip: 1 open decision (one per conflicting definition) kept the playset's version (written to " +
                       out().string() + ").\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(read_text(out() / "common" / "ideas" / "zzz_kelm_ideas.txt").find("category = MIL"), std::string::npos);
  EXPECT_NE(read_text(out() / "descriptor.mod").find("replace_path=\"common/ideas\""), std::string::npos);
  EXPECT_TRUE(fs::exists(out() / "common" / "scripted_effects" / "zzz_kelm_scripted_effects.txt"));

  const fs::path stub = paradox / "mod" / "kelm_merged.mod";
  EXPECT_NE(r.err.find("[kelm] launcher stub installed at " + stub.string() + "; "), std::string::npos) << r.err;
  EXPECT_NE(read_text(stub).find("\npath=\"" + fs::canonical(out()).string() + "\"\n"), std::string::npos)
      << read_text(stub);
}

// Writes `text` at `relative` below the game's or a mod's folder of the fixture playset.
void write_playset_file(const fs::path& playset, const std::string& dir, const std::string& relative,
                        const std::string& text) {
  kelm::testing::SteamFixture::write(playset / dir / relative, text);
}

TEST_F(MergeEndToEnd, WithProvenanceMergedConditionsAndControlsNameTheirMods) {
  // Both mods change one condition of a diplomatic action and one button of an interface file.
  const std::string action = "common/diplomatic_actions/00_diplomatic_actions.txt";
  const auto condition = [](const std::string& potential, const std::string& allow) {
    return "alliance = {\n\tcondition = {\n\t\ttooltip = ALLIANCE_TT\n\t\tpotential = { " + potential +
           " }\n\t\tallow = { " + allow + " }\n\t}\n}\n";
  };
  const std::string gui = "interface/kelm_test.gui";
  const auto button = [](const std::string& x, const std::string& extra) {
    return "guiTypes = {\n\tguiButtonType = {\n\t\tname = \"b\"\n\t\tposition = { x = " + x +
           " y = 0 }\n\t\tpdx_tooltip = B_TT\n" + extra + "\t}\n}\n";
  };
  const fs::path playset = work.path() / "playset";
  write_playset_file(playset, "game", action, condition("always = yes", "is_at_war = no"));
  write_playset_file(playset, "mods/alpha", action, condition("always = yes", "is_at_war = no prestige = 10"));
  write_playset_file(playset, "mods/beta", action, condition("always = yes is_subject = no", "is_at_war = no"));
  write_playset_file(playset, "game", gui, button("0", ""));
  write_playset_file(playset, "mods/alpha", gui, button("10", ""));
  write_playset_file(playset, "mods/beta", gui, button("0", "\t\tclicksound = click\n"));
  install_base_data();

  const RunResult r = merge({"--confirm", "--non-interactive", "--provenance"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string localisation;
  for (const auto& [path, text] : tree(out() / "localisation"))
    if (path.starts_with("kelm_provenance_") && path.ends_with("_l_english.yml")) localisation = text;
  ASSERT_FALSE(localisation.empty()) << r.err;
  EXPECT_TRUE(localisation.starts_with("\xEF\xBB\xBFl_english:\n")) << localisation;
  EXPECT_NE(localisation.find(":0 \"$ALLIANCE_TT$\\n\\nBase: Europa Universalis IV\\nModified by: Alpha, Beta\"\n"),
            std::string::npos)
      << localisation;
  EXPECT_NE(localisation.find(":0 \"$B_TT$\\n\\nMerged from Alpha, Beta\"\n"), std::string::npos) << localisation;

  std::string merged_action;
  for (const auto& [path, text] : tree(out() / "common" / "diplomatic_actions")) merged_action += text;
  EXPECT_NE(merged_action.find("tooltip = KELM_PROVENANCE_"), std::string::npos) << merged_action;
  EXPECT_NE(read_text(out() / gui).find("pdx_tooltip = KELM_PROVENANCE_GUI_"), std::string::npos)
      << read_text(out() / gui);
}

TEST_F(MergeEndToEnd, ARemovalTheFamilyKeepsIsANoticeInTheReviewAndTheReport) {
  // Alpha deletes the dock and the fort's defence; beta only raises the fort's cost. Buildings keep
  // what one mod removes inside a definition while the others keep it, and a whole definition
  // that beta's copy, which the playset loads, keeps is no removal: each is listed.
  const std::string buildings = "common/buildings/00_buildings.txt";
  const fs::path playset = work.path() / "playset";
  write_playset_file(playset, "game", buildings,
                     "fort = {\n\tcost = 100\n\tmodifier = { defense = 1 }\n}\ndock = {\n\tcost = 50\n}\n");
  write_playset_file(playset, "mods/alpha", buildings, "fort = {\n\tcost = 100\n}\n");
  write_playset_file(playset, "mods/beta", buildings,
                     "fort = {\n\tcost = 120\n\tmodifier = { defense = 1 }\n}\ndock = {\n\tcost = 50\n}\n");
  install_base_data();

  const fs::path review_json = work.path() / "review.json";
  const RunResult r = merge({"--confirm", "--non-interactive", "--review-json", review_json.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string report = read_text(out() / ".kelm" / "kelm-merge-report.json");
  const std::string review = read_text(review_json);
  for (const std::string notice :
       {"alpha's copy of common/buildings/00_buildings.txt lacks 1 definition that beta's copy, which the playset "
        "loads, keeps (a copy made for an older game version?): kept dock",
        "kept modifier/defense = 1 in fort, which alpha removed: common/buildings keeps one-sided removals"}) {
    EXPECT_NE(report.find(notice), std::string::npos) << notice << "\n" << report;
    EXPECT_NE(review.find(notice), std::string::npos) << notice << "\n" << review;
  }
}

// The base event holds `NOT = { is_year = 1500 }` in one alternative of its trigger. A mod that
// writes the trigger anew with that condition at its top, the year unchanged, only moved it: the
// other mod's new year stands whichever loads last, and is no pick. Two mods that change the year
// differently leave the last one's, and the report and the review list it with both years.
TEST_F(MergeEndToEnd, AYearOneModChangedAndAnotherOnlyMovedKeepsTheChange) {
  const std::string events = "events/KelmTest.txt";
  const auto event = [](const std::string& trigger) {
    return "country_event = {\n\tid = kelm_test.1\n\ttrigger = {\n" + trigger + "\t}\n}\n";
  };
  const std::string base = event(
      "\t\tOR = {\n\t\t\tAND = { tag = FRA }\n\t\t\tAND = {\n\t\t\t\tNOT = { is_year = 1500 }\n"
      "\t\t\t\tprimary_culture = english\n\t\t\t}\n\t\t}\n");
  const std::string moved = event("\t\tNOT = { is_year = 1500 }\n\t\tprimary_culture = english\n");
  const auto changed = [&](const std::string& year) {
    return event("\t\ttag = ENG\n\t\tis_year = 1453\n\t\tNOT = { is_year = " + year + " }\n");
  };
  struct Case {
    const char* name;
    std::string alpha;
    std::string beta;
    bool beta_first;
    const char* year;
    std::string said;  // the record of the year, in the report and the review
  };
  const std::string kept = "kept alpha's value for country_event:kelm_test.1/trigger/OR/AND/NOT/is_year: ";
  const std::string moved_only = " -> 1460; the other mods kept the base game's 1500 and only moved it";
  const std::vector<Case> cases = {
      {"the writer loaded first", changed("1460"), moved, false, "1460", kept + "alpha 1460; beta 1500" + moved_only},
      {"the writer loaded last", changed("1460"), moved, true, "1460", kept + "beta 1500; alpha 1460" + moved_only},
      {"both changed the year", changed("1460"), changed("1470"), false, "1470",
       "took beta's value for country_event:kelm_test.1/trigger/OR/AND/NOT/is_year, which the mods "
       "changed differently: alpha 1460; beta 1470 -> 1470 (the last mod's change)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path playset = fresh_playset();
    if (c.beta_first) {
      std::ofstream(project(), std::ios::trunc)
          << "[project]\ngame = \"eu4\"\ngame_path = \"game\"\n\n[[project.mods]]\nid = \"beta\"\npath = "
             "\"mods/beta\"\n\n[[project.mods]]\nid = \"alpha\"\npath = \"mods/alpha\"\n";
    }
    write_playset_file(playset, "game", events, base);
    write_playset_file(playset, "mods/alpha", events, c.alpha);
    write_playset_file(playset, "mods/beta", events, c.beta);
    install_base_data();
    const fs::path review_json = work.path() / "review.json";
    const RunResult r = merge({"--confirm", "--non-interactive", "--review-json", review_json.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string merged = read_text(out() / events);
    EXPECT_NE(merged.find(std::string("is_year = ") + c.year), std::string::npos) << merged;
    EXPECT_EQ(merged.find("is_year = 1500"), std::string::npos) << merged;
    const std::string report = read_text(out() / ".kelm" / "kelm-merge-report.json");
    const std::string review = read_text(review_json);
    EXPECT_NE(report.find(c.said), std::string::npos) << report;
    EXPECT_NE(review.find(c.said), std::string::npos) << review;
  }
}

TEST_F(MergeEndToEnd, ADefinitionWhoseCallLosesItsDefinitionKeepsThePlaysetsVersion) {
  // Both mods ship a file of `folder` that the base game lacks: beta's copy loads, without what
  // alpha's defines there. Alpha's series `ser_a` calls it, beta edits `ser_b`: merged, `ser_a`
  // would call what the game cannot find. `ser_c` calls what alpha defines in a file of its own,
  // which the merged mod loads.
  struct Case {
    const char* what;
    const char* folder;
    const char* lost_call;  // alpha's addition to `ser_a`
    const char* kept_call;  // alpha's addition to `ser_c`
    const char* said;
  };
  const Case cases[] = {
      {"scripted trigger", "common/scripted_triggers", "alpha_trigger = yes", "alpha_kept = yes",
       "missions/M_missions.txt `ser_a`: alpha's calls of `alpha_trigger` need a definition that beta's "
       "common/scripted_triggers/shared.txt does not have; kept beta's version"},
      {"modifier", "common/event_modifiers", "has_country_modifier = alpha_trigger", "has_country_modifier = alpha_kept",
       "missions/M_missions.txt `ser_a`: alpha's uses of the modifier `alpha_trigger` need a definition that beta's "
       "common/event_modifiers/shared.txt does not have; kept beta's version"},
  };
  const auto series = [](const std::string& a, const std::string& b, const std::string& c) {
    return "ser_a = {\n\tslot = 1\n\tpotential = { " + a + " }\n}\nser_b = {\n\tslot = 2\n\tpotential = { " + b +
           " }\n}\nser_c = {\n\tslot = 3\n\tpotential = { " + c + " }\n}\n";
  };
  const std::string missions = "missions/M_missions.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path playset = fresh_playset();
    const std::string folder = c.folder;
    const std::string body = folder.ends_with("modifiers") ? "\n\tprestige = 1\n" : "\n\talways = yes\n";
    write_playset_file(playset, "game", missions, series("tag = FOO", "tag = BAR", "tag = QUX"));
    write_playset_file(playset, "mods/alpha", missions,
                       series(std::string("tag = FOO ") + c.lost_call, "tag = BAR", std::string("tag = QUX ") + c.kept_call));
    write_playset_file(playset, "mods/beta", missions, series("tag = FOO", "tag = BAZ", "tag = QUX"));
    write_playset_file(playset, "game", folder + "/00_base.txt", "base_one = {" + body + "}\n");
    write_playset_file(playset, "mods/alpha", folder + "/shared.txt", "alpha_trigger = {" + body + "}\n");
    write_playset_file(playset, "mods/beta", folder + "/shared.txt", "beta_trigger = {" + body + "}\n");
    write_playset_file(playset, "mods/alpha", folder + "/alpha.txt", "alpha_kept = {" + body + "}\n");
    install_base_data();

    const fs::path review_json = work.path() / "review.json";
    const RunResult r = merge({"--confirm", "--non-interactive", "--review-json", review_json.string()});
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string merged = read_text(out() / missions);
    EXPECT_EQ(merged.find("alpha_trigger"), std::string::npos) << merged;
    EXPECT_NE(merged.find("BAZ"), std::string::npos) << merged;
    EXPECT_NE(merged.find(c.kept_call), std::string::npos) << merged;
    const auto report = nlohmann::json::parse(read_text(out() / ".kelm" / "kelm-merge-report.json"));
    bool listed = false;
    for (const auto& record : report["conflict_resolutions"])
      if (record["reason"] == c.said) {
        listed = true;
        EXPECT_EQ(record["fallbacks"][0]["definition"], "ser_a") << record.dump();
        EXPECT_EQ(record["fallbacks"][0]["mod"], "beta") << record.dump();
      }
    EXPECT_TRUE(listed) << report["conflict_resolutions"].dump(1);
    EXPECT_NE(read_text(review_json).find(c.said), std::string::npos);
    EXPECT_EQ(r.out.find("`alpha_kept`"), std::string::npos) << r.out;

    // The review's entry decides it: beta's version, as the playset has it, or alpha's, whose
    // call then stays as alpha wrote it. Either way nothing is left to decide.
    const std::string entries = suggested_entries(r.out);
    ASSERT_NE(entries.find("match = \"missions/M_missions.txt::ser_a\"\nprefer_mod = \"beta\""), std::string::npos)
        << r.out;
    const std::string project_text = read_text(project());
    const std::string alpha_picked = std::string(entries).replace(entries.rfind("\"beta\""), 6, "\"alpha\"");
    for (const bool beta : {true, false}) {
      std::ofstream(project(), std::ios::trunc) << project_text << "\n" << (beta ? entries : alpha_picked);
      fs::remove_all(out());
      const RunResult decided = merge({"--confirm", "--non-interactive"});
      EXPECT_EQ(decided.status, 0) << decided.err;
      const std::string written = read_text(out() / missions);
      EXPECT_EQ(written.find("alpha_trigger") == std::string::npos, beta) << written;
      EXPECT_NE(written.find("BAZ"), std::string::npos) << written;
      EXPECT_NE(decided.out.find("as kelm.toml decides"), std::string::npos) << decided.out;
    }
  }
}

TEST_F(MergeEndToEnd, ACopyTheGameDoesNotLoadRemovesNothing) {
  // Alpha's copy of a base file was made for an older game: it changes one definition and lacks
  // two that the base game has. Beta's copy, which the playset loads, keeps them and changes one.
  // The merged mod loads all three, with both changes; the report lists what alpha's copy lacks;
  // a kelm.toml entry preferring alpha for one of them applies alpha's removal of it.
  struct Case {
    const char* what;
    const char* path;
    std::string base, alpha, beta;
    std::vector<std::string> kept;  // texts the merged files of the path's folder hold
    const char* removal;            // the definition a kelm.toml entry removes, if any
    const char* removed;            // a text of it that is gone then
    const char* listed;             // the report's record of alpha's gaps, if any
    const char* other;              // the definition alpha's older copy changed, named with them
  };
  const auto events = [](const char* one, const char* two, bool all) {
    std::string text = std::string("namespace = e\ncountry_event = {\n\tid = e.1\n\ttitle = ") + one + "\n}\n";
    if (all) text += std::string("country_event = {\n\tid = e.2\n\ttitle = ") + two +
                     "\n}\ncountry_event = {\n\tid = e.3\n\ttitle = e_3_t\n}\n";
    return text;
  };
  const auto blocks = [](const std::string& open, const std::string& close, const char* field, const char* a,
                         const char* b, bool all) {
    std::string text = open + "\ta_one = {\n\t\t" + field + " = " + a + "\n\t}\n";
    if (all) text += std::string("\ta_two = {\n\t\t") + field + " = " + b + "\n\t}\n\ta_three = {\n\t\t" + field + " = c_3\n\t}\n";
    return text + close;
  };
  const auto decisions = [&](const char* a, const char* b, bool all) {
    return blocks("country_decisions = {\n", "}\n", "ai_importance", a, b, all);
  };
  const auto missions = [&](const char* a, const char* b, bool all) {
    return blocks("ser = {\n\tslot = 1\n\tgeneric = no\n", "}\n", "icon", a, b, all);
  };
  const auto modifiers = [](const char* a, const char* b, bool all) {
    std::string text = std::string("mod_a = {\n\tprestige = ") + a + "\n}\n";
    if (all) text += std::string("mod_b = {\n\tprestige = ") + b + "\n}\nmod_c = {\n\tprestige = 3\n}\n";
    return text;
  };
  const auto localisation = [](const char* a, const char* b, bool all) {
    std::string text = std::string("\xEF\xBB\xBFl_english:\n key_a:0 \"") + a + "\"\n";
    if (all) text += std::string(" key_b:0 \"") + b + "\"\n key_c:0 \"C\"\n";
    return text;
  };
  const auto table = [](const char* a, const char* b, bool all) {
    std::string text = std::string("From;To;Type;Through;start_x;start_y;stop_x;stop_y;adjacency_rule_name;Comment\n") +
                       "1;2;sea;3;-1;-1;-1;-1;;" + a + "\n";
    if (all) text += std::string("4;5;sea;6;-1;-1;-1;-1;;") + b + "\n7;8;sea;9;-1;-1;-1;-1;;row_c\n";
    return text;
  };
  const auto gaps = [](const std::string& path, const char* names) {
    return "alpha's copy of " + path + " lacks 2 definitions that beta's copy, which the playset loads, keeps (a copy "
           "made for an older game version?): kept " + names;
  };
  const Case cases[] = {
      {"definition module", "common/event_modifiers/01_mods.txt", modifiers("1", "2", true), modifiers("5", "", false),
       modifiers("1", "9", true), {"prestige = 5", "prestige = 9", "mod_c", "prestige = 3"}, "mod_c", "mod_c",
       "mod_b, mod_c", "mod_a"},
      {"event by id", "events/E.txt", events("e_1_t", "e_2_t", true), events("e_1_alpha", "", false),
       events("e_1_t", "e_2_beta", true), {"e_1_alpha", "e_2_beta", "e_3_t"}, "country_event:e.3", "e_3_t",
       "country_event:e.2, country_event:e.3", "country_event:e.1"},
      {"decision", "decisions/D.txt", decisions("1", "2", true), decisions("5", "", false), decisions("1", "9", true),
       {"ai_importance = 5", "ai_importance = 9", "a_three", "c_3"}, "country_decisions/a_three", "a_three",
       "country_decisions/a_two, country_decisions/a_three", "country_decisions/a_one"},
      {"mission", "missions/M.txt", missions("i_1", "i_2", true), missions("i_alpha", "", false),
       missions("i_1", "i_beta", true), {"i_alpha", "i_beta", "c_3"}, "ser/a_three", "c_3", "ser/a_two, ser/a_three",
       "ser/a_one"},
      {"localisation key", "localisation/x_l_english.yml", localisation("A", "B", true), localisation("A", "", false),
       localisation("A", "B beta", true), {"key_a", "B beta", "key_c"}, nullptr, nullptr, nullptr, nullptr},
      {"table row", "map/adjacencies.csv", table("row_a", "row_b", true), table("row_alpha", "", false),
       table("row_a", "row_beta", true), {"row_beta", "row_c"}, nullptr, nullptr, nullptr, nullptr},
  };
  const auto merged_folder = [&](const std::string& path) {
    std::string all;
    for (const auto& [file, text] : tree(out() / fs::path(path).parent_path())) all += text;
    return all;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path playset = fresh_playset();
    write_playset_file(playset, "game", c.path, c.base);
    write_playset_file(playset, "mods/alpha", c.path, c.alpha);
    write_playset_file(playset, "mods/beta", c.path, c.beta);
    install_base_data();

    const RunResult r = merge({"--confirm", "--non-interactive"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string merged = merged_folder(c.path);
    for (const std::string& text : c.kept) EXPECT_NE(merged.find(text), std::string::npos) << text << "\n" << merged;
    if (c.listed == nullptr) continue;
    const auto reasons = [&] {
      std::vector<std::string> out_reasons;
      const auto report = nlohmann::json::parse(read_text(out() / ".kelm" / "kelm-merge-report.json"));
      for (const auto& record : report["conflict_resolutions"])
        if (record["deferred_reason"] == "information") out_reasons.push_back(record["reason"]);
      return out_reasons;
    };
    // Alpha's own change of a definition beta keeps as the base game has it is taken, and named:
    // the files cannot tell it from a value of the older game.
    const std::string other = gaps(c.path, c.listed) + "; and has another version of 1 definition that beta's copy keeps "
                              "as the base game has them: took alpha's: " + c.other + " (to keep the playset's version "
                              "of one: [[resolutions]] match = \"" + c.path + "::<definition>\", prefer_mod = \"beta\")";
    const auto listed = reasons();
    EXPECT_NE(std::ranges::find(listed, other), listed.end()) << ::testing::PrintToString(listed);

    std::ofstream(project(), std::ios::app) << "\n[[resolutions]]\nmatch = \"" << c.path << "::" << c.removal
                                            << "\"\nprefer_mod = \"alpha\"\n";
    fs::remove_all(out());
    const RunResult removed = merge({"--confirm", "--non-interactive"});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    const std::string written = merged_folder(c.path);
    EXPECT_EQ(written.find(c.removed), std::string::npos) << written;
    EXPECT_NE(written.find(c.kept[1]), std::string::npos) << written;
    const auto after = reasons();
    EXPECT_TRUE(std::ranges::any_of(after, [](const std::string& reason) {
      return reason.find("lacks 1 definition that") != std::string::npos;
    })) << ::testing::PrintToString(after);
  }
}

TEST_F(MergeEndToEnd, TheMergedModDefinesEachNameAsOftenAsThePlaysetLoadsIt) {
  // A copy the game does not load holds a name that the playset loads from elsewhere, or more
  // often than the loaded copy: the merged mod writes the name as often as the playset loads it,
  // the loaded version, and the report names the other one once per file.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> game, alpha, beta;  // (path, text) of each side
    const char* folder;
    const char* name;        // a text each definition of the name starts with
    std::size_t times;       // how often the playset loads it
    const char* loaded;      // a text of the version it loads
    const char* not_loaded;  // a text of the version it does not load
    bool listed;             // alpha's copy holds a version the merged mod leaves out
    bool either_order;       // the playset loads the same with beta first
  };
  const Case cases[] = {
      {"a copy drops what a mod of the playset defines in a file of its own",
       {{"common/diplomatic_actions/00_actions.txt", "declarewar = {\n\tbase_version = yes\n}\nother = {\n\tx = 1\n}\n"}},
       {{"common/diplomatic_actions/00_actions.txt", "other = {\n\tx = 1\n}\n"}},
       {{"common/diplomatic_actions/000_beta_actions.txt", "declarewar = {\n\tbeta_version = yes\n}\n"}},
       "common/diplomatic_actions", "declarewar = {", 1, "beta_version", "base_version", false, true},
      {"a stub in a copy the game does not load, the real one in another file",
       {{"common/scripted_triggers/00_base.txt", "base_trigger = {\n\talways = yes\n}\n"}},
       {{"common/scripted_triggers/zzz_compat.txt", "march_trigger = {\n\tstub_version = yes\n}\n"},
        {"common/scripted_triggers/01_real.txt", "march_trigger = {\n\treal_version = yes\n}\n"}},
       {{"common/scripted_triggers/zzz_compat.txt", "beta_trigger = {\n\talways = yes\n}\n"}},
       "common/scripted_triggers", "march_trigger = {", 1, "real_version", "stub_version", true, false},
      {"an older copy repeats a name the loaded copy holds once",
       {{"common/event_modifiers/01_mods.txt", "mod_a = {\n\tprestige = 1\n}\nmod_b = {\n\tprestige = 2\n}\n"}},
       {{"common/event_modifiers/01_mods.txt", "mod_a = {\n\tprestige = 1\n}\nmod_a = {\n\tprestige = 7\n}\n"}},
       {{"common/event_modifiers/01_mods.txt", "mod_a = {\n\tprestige = 1\n}\nmod_b = {\n\tprestige = 2\n}\n"}},
       "common/event_modifiers", "mod_a = {", 1, "prestige = 1", "prestige = 7", true, false},
      {"a series the loaded copy moved to a file of its own",
       {{"missions/R_missions.txt", "base_ser = {\n\tslot = 1\n\tbase_m = {\n\t\ticon = b\n\t}\n}\n"}},
       {{"missions/R_missions.txt",
         "base_ser = {\n\tslot = 1\n\tbase_m = {\n\t\ticon = b\n\t}\n}\nrmn_ser = {\n\tslot = 2\n\trmn_m = {\n\t\ticon = "
         "alpha_icon\n\t}\n}\n"}},
       {{"missions/R_missions.txt", "base_ser = {\n\tslot = 1\n\tbase_m = {\n\t\ticon = b\n\t}\n}\n"},
        {"missions/B_R_missions.txt", "rmn_ser = {\n\tslot = 2\n\trmn_m = {\n\t\ticon = beta_icon\n\t}\n}\n"}},
       "missions", "rmn_ser = {", 1, "beta_icon", "alpha_icon", true, false},
  };
  const auto merged_folder = [&](const std::string& folder) {
    std::string all;
    for (const auto& [file, text] : tree(out() / folder)) all += text;
    return all;
  };
  std::vector<std::pair<const Case&, bool>> cases_in_orders;
  for (const Case& c : cases) {
    cases_in_orders.emplace_back(c, false);
    if (c.either_order) cases_in_orders.emplace_back(c, true);
  }
  const auto occurrences = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const auto& [c, beta_first] : cases_in_orders) {
    SCOPED_TRACE(std::string(c.what) + (beta_first ? ", beta first" : ""));
    const fs::path playset = fresh_playset();
    for (const auto& [side, files] : {std::pair{"game", &c.game}, {"mods/alpha", &c.alpha}, {"mods/beta", &c.beta}})
      for (const auto& [path, text] : *files) write_playset_file(playset, side, path, text);
    if (beta_first) {
      std::string text = read_text(project());
      const auto alpha = text.find("[[project.mods]]\nid = \"alpha\"");
      const auto beta = text.find("[[project.mods]]\nid = \"beta\"");
      ASSERT_LT(alpha, beta) << text;
      text = text.substr(0, alpha) + text.substr(beta) + "\n" + text.substr(alpha, beta - alpha);
      std::ofstream(project(), std::ios::trunc) << text;
    }
    install_base_data();

    const RunResult r = merge({"--confirm", "--non-interactive"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string merged = merged_folder(c.folder);
    EXPECT_EQ(occurrences(merged, c.name), c.times) << merged;
    EXPECT_NE(merged.find(c.loaded), std::string::npos) << merged;
    EXPECT_EQ(merged.find(c.not_loaded), std::string::npos) << merged;
    // Named with the entry that keeps it, never as a definition the merge kept.
    const std::string name = std::string(c.name).substr(0, std::string(c.name).find(' '));
    EXPECT_EQ(r.out.find("kept " + name), std::string::npos) << r.out;
    if (!c.listed) continue;
    const auto& [alpha_path, alpha_text] = c.alpha.front();
    EXPECT_NE(r.out.find("match = \"" + alpha_path + "::<definition>\""), std::string::npos) << r.out;

    // The entry writes alpha's version too.
    std::ofstream(project(), std::ios::app) << "\n[[resolutions]]\nmatch = \"" << alpha_path << "::" << name
                                            << "\"\nprefer_mod = \"alpha\"\n";
    fs::remove_all(out());
    const RunResult kept = merge({"--confirm", "--non-interactive"});
    EXPECT_EQ(kept.status, 0) << kept.out << kept.err;
    EXPECT_NE(merged_folder(c.folder).find(c.not_loaded), std::string::npos) << merged_folder(c.folder);
  }
}

TEST_F(MergeEndToEnd, ANameTheBaseGameRepeatsComesBackAsTheBaseGameHasIt) {
  // Alpha's copy is the base game's without a name it defines twice; beta's, which the playset
  // loads, keeps both: the merged mod defines it twice, as the base game does.
  const std::string path = "common/static_modifiers/00_static_modifiers.txt";
  const std::string council = "council_mod = {\n\tprestige = 1\n}\ncouncil_mod = {\n\tlegitimacy = 1\n}\n";
  const std::string other = "other_mod = {\n\tprestige = 2\n}\n";
  const fs::path playset = fresh_playset();
  write_playset_file(playset, "game", path, council + other);
  write_playset_file(playset, "mods/alpha", path, other);
  write_playset_file(playset, "mods/beta", path, council + "other_mod = {\n\tprestige = 3\n}\n");
  install_base_data();

  const RunResult r = merge({"--confirm", "--non-interactive"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string merged;
  for (const auto& [file, text] : tree(out() / "common" / "static_modifiers")) merged += text;
  EXPECT_NE(merged.find("council_mod = {\n\tprestige = 1"), std::string::npos) << merged;
  EXPECT_NE(merged.find("council_mod = {\n\tlegitimacy = 1"), std::string::npos) << merged;
  EXPECT_NE(merged.find("prestige = 3"), std::string::npos) << merged;
  EXPECT_NE(r.out.find("kept council_mod"), std::string::npos) << r.out;
}

// The engine's labels for what happened, none of which may reach a text a modder reads.
bool names_an_engine_term(const std::string& text) {
  for (const char* term : {"move_move", "insert_insert", "delete_modify", "ambiguous_match", "value_slot",
                           "schema_cardinality_violation", "policy: ", "control-flow", "live class", "clausewitz.",
                           "structural merge"})
    if (text.find(term) != std::string::npos) return true;
  return false;
}

// One verdict in the exit status, the review's status, the report's status and the closing line,
// for a playset that merges whole, one whose conflict keeps the playset's version, one whose
// removal the family keeps (information, nothing to decide) and one whose new file two mods ship
// (the game loads the last mod's copy: information too). Every text says what each side wrote.
TEST_F(MergeEndToEnd, TheExitStatusTheReviewAndTheReportGiveOneVerdict) {
  struct File {
    const char* dir;
    const char* path;
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<File> files;
    int status;
    const char* review_status;
    const char* report_status;
    std::vector<std::string> said;  // in the review text or the report's reasons
  };
  const auto ideas = [](const char* category) {
    return std::string("my_ideas = {\n\tcategory = ") + category + "\n\tstart = {\n\t\tland_morale = 0.1\n\t}\n}\n";
  };
  const std::string adm = ideas("ADM"), dip = ideas("DIP"), mil = ideas("MIL");
  const auto allow_with_chain = [](const char* tech, const char* provinces) {
    return std::string("country_decisions = {\n\tmy_nation = {\n\t\tallow = {\n\t\t\tif = {\n\t\t\t\tlimit = { "
                       "has_dlc = \"Lions of the North\" }\n\t\t\t\tOR = {\n\t\t\t\t\tadm_tech = ") +
           tech + "\n\t\t\t\t\thas_country_flag = early\n\t\t\t\t}\n\t\t\t}\n\t\t\telse = {\n\t\t\t\tadm_tech = " +
           tech + "\n\t\t\t}\n\t\t\tis_at_war = no\n\t\t\tnum_of_owned_provinces_with = {\n\t\t\t\tregion = "
                  "scandinavia_region\n\t\t\t\tvalue = " +
           provinces + "\n\t\t\t}\n\t\t}\n\t}\n}\n";
  };
  const std::string chain_base = allow_with_chain("20", "40"), chain_alpha = allow_with_chain("37", "85");
  const Case cases[] = {
      {"merges whole", {}, 0, "ready_to_commit", "ready", {}},
      {"a scalar conflict",
       {{"game", "common/ideas/00_ideas.txt", adm.c_str()},
        {"mods/alpha", "common/ideas/00_ideas.txt", dip.c_str()},
        {"mods/beta", "common/ideas/00_ideas.txt", mil.c_str()}},
       2,
       "committable_with_deferrals",
       "partial_success",
       {"[base game ADM; alpha DIP; beta MIL; the playset loads beta's]"}},
      // Alpha edits values inside and beside an `if` chain that beta removes with them: alpha's
      // value is shown, though the merge reads alpha's chain as guarded branches.
      {"a removal against an edit beside an if chain",
       {{"game", "decisions/my_decisions.txt", chain_base.c_str()},
        {"mods/alpha", "decisions/my_decisions.txt", chain_alpha.c_str()},
        {"mods/beta", "decisions/my_decisions.txt",
         "country_decisions = {\n\tmy_nation = {\n\t\tallow = {\n\t\t\tadm_tech = 20\n\t\t\tis_at_war = no\n\t\t}\n\t}\n}\n"}},
       2,
       "committable_with_deferrals",
       "partial_success",
       {"[base game 40; alpha 85; beta removes it; the playset loads beta's]"}},
      // A condition alpha adds among the alternatives of an OR and beta adds plainly: the block
      // is the conflict, with each mod's version of it.
      {"a condition added plainly and as an alternative",
       {{"game", "common/cb_types/00_cb_types.txt", "cb_other = {\n\tvalid_for_subject = no\n}\n"},
        {"mods/alpha", "common/cb_types/alpha_cb.txt", kAlternativeCb},
        {"mods/beta", "common/cb_types/beta_cb.txt", kPlainCb}},
       2,
       "committable_with_deferrals",
       "partial_success",
       {"2 mods added different content to `cb_new/prerequisites/OR/AND/FROM` [base game has none; alpha { OR = { "
        "technology_group = western technology_group = eastern } slaves = 1 }; beta { technology_group = western slaves "
        "= 1 }; the playset loads beta's]"}},
      {"a removal the family keeps",
       {{"game", "common/buildings/00_buildings.txt", "fort = {\n\tcost = 100\n}\ndock = {\n\tcost = 50\n}\n"},
        {"mods/alpha", "common/buildings/00_buildings.txt", "fort = {\n\tcost = 100\n}\n"},
        {"mods/beta", "common/buildings/00_buildings.txt", "fort = {\n\tcost = 120\n}\ndock = {\n\tcost = 50\n}\n"}},
       0,
       "ready_to_commit",
       "ready",
       {"alpha's copy of common/buildings/00_buildings.txt lacks 1 definition that beta's copy, which the playset loads, "
        "keeps"}},
      {"a path the base game lacks",
       {{"game", "common/event_modifiers/00_event_modifiers.txt", "base_mod = {\n\tlocal_tax_modifier = 0.5\n}\n"},
        {"mods/alpha", "common/event_modifiers/shared.txt", "mod_a = {\n\tlocal_tax_modifier = 0.1\n}\n"},
        {"mods/beta", "common/event_modifiers/shared.txt", "mod_b = {\n\tlocal_tax_modifier = 0.2\n}\n"}},
       0,
       "ready_to_commit",
       "ready",
       {"several mods ship common/event_modifiers/shared.txt and the base game has none: the game loads beta's copy"}},
      // The game reads one copy of a table: the row alpha added is not in the copy that loads.
      {"two mods adding rows to a table",
       {{"game", "map/adjacencies.csv", "From;To;Type;Through;start_x;start_y;stop_x;stop_y;Comment\n"
                                        "333;4559;sea;1300;-1;-1;-1;-1;Majorca-Minorca\n-1;-1;;-1;-1;-1;-1;-1;-1;\n"},
        {"mods/alpha", "map/adjacencies.csv",
         "From;To;Type;Through;start_x;start_y;stop_x;stop_y;Comment\n1234;5678;sea;1300;-1;-1;-1;-1;Strait A\n"
         "333;4559;sea;1300;-1;-1;-1;-1;Majorca-Minorca\n-1;-1;;-1;-1;-1;-1;-1;-1;\n"},
        {"mods/beta", "map/adjacencies.csv",
         "From;To;Type;Through;start_x;start_y;stop_x;stop_y;Comment\r\n2222;3333;sea;1301;-1;-1;-1;-1;Strait B\r\n"
         "333;4559;sea;1300;-1;-1;-1;-1;Majorca-Minorca\r\n-1;-1;;-1;-1;-1;-1;-1;-1;\r\n"}},
       0,
       "ready_to_commit",
       "ready",
       {"map/adjacencies.csv, a file the merge takes whole: the game loads beta's copy, as in the playset; alpha's rows "
        "1234;5678 (1) do not load"}},
      {"two mods changing an image",
       {{"game", "gfx/flags/AAA.tga", "base flag"},
        {"mods/alpha", "gfx/flags/AAA.tga", "alpha's flag"},
        {"mods/beta", "gfx/flags/AAA.tga", "beta's flag"}},
       0,
       "ready_to_commit",
       "ready",
       {"gfx/flags/AAA.tga, a file the merge takes whole: the game loads beta's copy, as in the playset; alpha's copy "
        "does not load"}},
      // Alpha guards the whole series with a flag; beta widens it to a second culture. The merge
      // keeps both changes, as alternatives: alpha's flag guards one of them only.
      {"conditions joined as alternatives",
       {{"game", "missions/00_missions.txt", "fil_missions = {\n\tslot = 2\n\tpotential = {\n\t\tprimary_culture = "
                                             "filipino\n\t}\n}\n"},
        {"mods/alpha", "missions/00_missions.txt",
         "fil_missions = {\n\tslot = 2\n\tpotential = {\n\t\tprimary_culture = filipino\n\t\thas_country_flag = "
         "use_paradox_missions\n\t}\n}\n"},
        {"mods/beta", "missions/00_missions.txt",
         "fil_missions = {\n\tslot = 2\n\tpotential = {\n\t\tOR = {\n\t\t\tprimary_culture = filipino\n\t\t\t"
         "primary_culture = tagalog\n\t\t}\n\t}\n}\n"}},
       0,
       "ready_to_commit",
       "ready",
       {"joined alpha's and beta's different changes of the conditions at fil_missions/potential as alternatives of an "
        "OR that no mod wrote",
        "alpha's `has_country_flag = use_paradox_missions` now holds for 1 of the 2 alternatives only"}},
      // Alpha drops the legitimacy; beta raises the prestige. Scripted effects are united, so
      // beta's copy brings alpha's removal back.
      {"a removal another mod's change brings back",
       {{"game", "common/scripted_effects/00_effects.txt",
         "my_effect = {\n\tadd_prestige = 1\n\tadd_legitimacy = 5\n}\n"},
        {"mods/alpha", "common/scripted_effects/00_effects.txt", "my_effect = {\n\tadd_prestige = 1\n}\n"},
        {"mods/beta", "common/scripted_effects/00_effects.txt",
         "my_effect = {\n\tadd_prestige = 2\n\tadd_legitimacy = 5\n}\n"}},
       0,
       "ready_to_commit",
       "ready",
       {"kept add_legitimacy = 5 in my_effect, which alpha removed: another mod's change there brought it back"}},
  };
  const fs::path original = work.path() / "original";
  fs::copy(work.path() / "playset", original, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work.path() / "playset");
    fs::copy(original, work.path() / "playset", fs::copy_options::recursive);
    for (const File& file : c.files) write_playset_file(work.path() / "playset", file.dir, file.path, file.text);
    fs::remove_all(data_dir.path());
    fs::create_directories(data_dir.path());
    install_base_data();
    fs::remove_all(out());
    const RunResult r = merge({"--confirm", "--non-interactive", "--review-all"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(std::string("\nstatus: ") + c.review_status + "\n"), std::string::npos) << r.out;
    const auto report = nlohmann::json::parse(read_text(out() / ".kelm" / "kelm-merge-report.json"));
    EXPECT_EQ(report["status"], c.report_status);
    EXPECT_EQ(r.err.find("Kelm merged every unit") != std::string::npos, c.status == 0) << r.err;
    std::string reasons;
    for (const auto& record : report["conflict_resolutions"]) {
      reasons += record["reason"].get<std::string>() + "\n";
      // Information is not a question.
      if (c.status == 0) EXPECT_EQ(record["deferred_reason"], "information") << record.dump();
    }
    for (const std::string& text : c.said) EXPECT_NE(reasons.find(text), std::string::npos) << text << "\n" << reasons;
    EXPECT_FALSE(names_an_engine_term(reasons)) << reasons;
    EXPECT_FALSE(names_an_engine_term(r.out.substr(0, r.out.find("Kelm Merge Report")))) << r.out;
  }
}

// Each open conflict's entry, pasted as the review prints it, settles it: the next merge asks
// nothing and writes what the playset loads; the other mod its comment names is written when
// picked instead. A module (idea groups) and a file of its own, with a space in its name.
TEST_F(MergeEndToEnd, TheEntriesTheReviewSuggestsSettleEveryOpenConflict) {
  struct Case {
    const char* name;
    std::string path;
    std::string base, alpha, beta;
    std::string output;  // where the merged definition is written
    std::string beta_line;   // of beta's version alone, which the playset loads
    std::string alpha_line;  // of alpha's version
  };
  const auto ideas = [](const char* category) {
    return std::string("my_ideas = {\n\tcategory = ") + category + "\n\tstart = {\n\t\tland_morale = 0.1\n\t}\n}\n";
  };
  // Alpha changes the second mission's icon; beta, whose copy the playset loads, drops that mission
  // and changes the first one's icon.
  const auto missions = [](const char* first, const std::string& second) {
    return std::string("my_missions = {\n\tslot = 1\n\tgeneric = no\n\tm_one = {\n\t\ticon = ") + first +
           "\n\t}\n" + second + "}\n";
  };
  const auto second = [](const char* icon) {
    return std::string("\tm_two = {\n\t\ticon = ") + icon + "\n\t\tposition = 2\n\t}\n";
  };
  const Case cases[] = {
      {"idea groups", "common/ideas/00_ideas.txt", ideas("ADM"), ideas("DIP"), ideas("MIL"),
       "common/ideas/zzz_kelm_ideas.txt", "category = MIL", "category = DIP"},
      {"a mission file", "missions/My Missions.txt", missions("a", second("b")), missions("a", second("c")),
       missions("z", ""), "missions/My Missions.txt", "icon = z", "icon = c"},
  };
  const fs::path original = work.path() / "original";
  fs::copy(work.path() / "playset", original, fs::copy_options::recursive);
  const std::string project_text = read_text(original / "kelm.toml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work.path() / "playset");
    fs::copy(original, work.path() / "playset", fs::copy_options::recursive);
    write_playset_file(work.path() / "playset", "game", c.path, c.base);
    write_playset_file(work.path() / "playset", "mods/alpha", c.path, c.alpha);
    write_playset_file(work.path() / "playset", "mods/beta", c.path, c.beta);
    fs::remove_all(data_dir.path());
    fs::create_directories(data_dir.path());
    install_base_data();
    fs::remove_all(out());
    const RunResult open = merge({"--confirm", "--non-interactive"});
    ASSERT_EQ(open.status, 2) << open.err;
    const std::string entries = suggested_entries(open.out);
    ASSERT_NE(entries.find("prefer_mod = \"beta\""), std::string::npos) << open.out;
    EXPECT_NE(entries.find("or prefer_mod = \"alpha\""), std::string::npos) << entries;

    const std::string alpha_picked = std::string(entries).replace(entries.rfind("\"beta\""), 6, "\"alpha\"");
    for (const bool beta : {true, false}) {
      const std::string& pasted = beta ? entries : alpha_picked;
      std::ofstream(project(), std::ios::trunc) << project_text << "\n" << pasted;
      fs::remove_all(out());
      const RunResult settled = merge({"--confirm", "--non-interactive"});
      EXPECT_EQ(settled.status, 0) << pasted << settled.err;
      EXPECT_NE(settled.out.find("\nstatus: ready_to_commit\n"), std::string::npos) << settled.out;
      const std::string written = read_text(out() / c.output);
      EXPECT_EQ(written.find(c.beta_line) != std::string::npos, beta) << pasted << written;
      if (!beta) EXPECT_NE(written.find(c.alpha_line), std::string::npos) << pasted << written;
    }
  }
}

// The conflict of a condition one mod adds plainly and another among the alternatives of an OR,
// decided by its id, writes the chosen mod's block whole: never the plain condition beside an OR
// that lost it.
TEST_F(MergeEndToEnd, ADecidedBlockConflictWritesOneModsBlock) {
  write_playset_file(work.path() / "playset", "game", "common/cb_types/00_cb_types.txt",
                     "cb_other = {\n\tvalid_for_subject = no\n}\n");
  write_playset_file(work.path() / "playset", "mods/alpha", "common/cb_types/alpha_cb.txt", kAlternativeCb);
  write_playset_file(work.path() / "playset", "mods/beta", "common/cb_types/beta_cb.txt", kPlainCb);
  install_base_data();
  ASSERT_EQ(merge({"--confirm", "--non-interactive"}).status, 2);
  const auto report = nlohmann::json::parse(read_text(out() / ".kelm" / "kelm-merge-report.json"));
  std::string id;
  for (const auto& record : report["conflict_resolutions"])
    if (record["deferred_reason"] == "needs_user_choice") id = record["leaf_conflicts"][0]["conflict_id"];
  ASSERT_FALSE(id.empty()) << report.dump(1);
  const std::string project_text = read_text(project());
  for (const std::string mod : {"alpha", "beta"}) {
    SCOPED_TRACE(mod);
    std::ofstream(project(), std::ios::trunc)
        << project_text << "\n[[resolutions]]\nconflict_id = \"" << id << "\"\nprefer_mod = \"" << mod << "\"\n";
    fs::remove_all(out());
    const RunResult decided = merge({"--confirm", "--non-interactive"});
    EXPECT_EQ(decided.status, 0) << decided.err;
    const std::string written = read_text(out() / "common/cb_types/zzz_kelm_cb_types.txt");
    const std::string chosen = mod == "alpha" ? kAlternativeCb : kPlainCb;
    const std::string block = chosen.substr(chosen.find("\t\tFROM"), chosen.find("\t\t}\n\t}") - chosen.find("\t\tFROM"));
    EXPECT_NE(written.find(block), std::string::npos) << block << "\n" << written;
  }
}

// One mod's reform file never closes a block inside `tribe_mechanic`, so the merge can read that
// definition only without lines 3-4. Whatever else the playset holds (a mod elsewhere, a mod
// changing another definition of the same file, a mod whose change to another file of the module
// conflicts with the broken mod's, before or after it), nothing read without those lines is
// written: the module keeps the playset's files and the review suggests a [[repairs]] entry. A
// reviewed repair writes the merge with the whole definition; --force writes it without them.
TEST_F(MergeEndToEnd, ABrokenDefinitionIsHandledAlikeWhateverElseThePlaysetHolds) {
  const std::string reforms = "common/government_reforms/00_reforms.txt";
  const std::string mughal = "common/government_reforms/01_reforms.txt";
  const std::string merged = "common/government_reforms/zzz_kelm_government_reforms.txt";
  const std::string broken =
      "tribe_mechanic = {\n\ttribal = yes\n\tcustom_attributes = {\n\t\tenables_aristocratic_idea_group = yes\n"
      "\their = yes\n}\nsteppe_horde = {\n\tnomad = yes\n\traze_province = yes\n}\n";
  const auto assimilation = [](const char* value) {
    return std::string("mughal_government = {\n\tmonarchy = yes\n\tassimilation = ") + value + "\n}\n";
  };
  const fs::path playset = work.path() / "playset";
  write_playset_file(playset, "game", reforms,
                     "tribe_mechanic = {\n\ttribal = yes\n\their = yes\n\tcustom_attributes = {\n"
                     "\t\tenables_aristocratic_idea_group = yes\n\t}\n}\nsteppe_horde = {\n\tnomad = yes\n}\n");
  write_playset_file(playset, "game", mughal, assimilation("1"));
  const std::map<std::string, std::map<std::string, std::string>> mods = {
      {"tribes", {{reforms, broken}, {mughal, assimilation("2")}}},
      {"elsewhere", {{"events/elsewhere.txt", "namespace = elsewhere\n"}}},
      {"samefile",
       {{reforms,
         "tribe_mechanic = {\n\ttribal = yes\n\their = yes\n\tcustom_attributes = {\n"
         "\t\tenables_aristocratic_idea_group = yes\n\t}\n}\nsteppe_horde = {\n\tnomad = yes\n"
         "\tallow_normal_conversion = no\n}\n"}}},
      {"samemodule", {{mughal, assimilation("3")}}},
  };
  for (const auto& [mod, files] : mods) {
    write_playset_file(playset, "mods/" + mod, "descriptor.mod", "name=\"" + mod + "\"\n");
    for (const auto& [path, text] : files) write_playset_file(playset, "mods/" + mod, path, text);
  }
  install_base_data();
  const auto run = [&](const std::vector<std::string>& order, const std::string& repairs, const char* flag) {
    std::ofstream toml(project(), std::ios::binary | std::ios::trunc);
    toml << "[project]\ngame = \"eu4\"\ngame_path = \"game\"\n";
    for (const std::string& mod : order) toml << "\n[[project.mods]]\nid = \"" << mod << "\"\npath = \"mods/" << mod << "\"\n";
    toml << "\n" << repairs;
    toml.close();
    fs::remove_all(out());
    std::vector<std::string> args = {"--confirm", "--non-interactive", "--review-all"};
    if (flag != nullptr) args.emplace_back(flag);
    return merge(args);
  };

  struct Case {
    const char* name;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"beside a mod elsewhere", {"tribes", "elsewhere"}},
      {"beside a change to another definition of the file", {"tribes", "samefile"}},
      {"after a change to another definition of the file", {"samefile", "tribes"}},
      {"beside a conflicting change to the module", {"tribes", "samemodule"}},
      {"after a conflicting change to the module", {"samemodule", "tribes"}},
      {"among all of them", {"samefile", "samemodule", "tribes", "elsewhere"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.order, "", nullptr);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("1 keeps the playset's files"), std::string::npos) << r.err;
    // Each file of the module is the one the playset loads, as its mod ships it.
    EXPECT_FALSE(fs::exists(out() / merged));
    for (const std::string& path : {reforms, mughal}) {
      std::string loaded;
      for (const std::string& mod : c.order)
        if (const auto file = mods.at(mod).find(path); file != mods.at(mod).end()) loaded = file->second;
      EXPECT_EQ(read_text(out() / path), loaded) << path;
    }
    EXPECT_NE(r.out.find("lines 3-4 of definition `tribe_mechanic` in tribes: " + reforms +
                         " have a syntax error with no trustworthy repair"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("add to kelm.toml:\n[[repairs]]\nmod = \"tribes\"\nfile = \"" + reforms + "\"\n"),
              std::string::npos)
        << r.out;
    const auto report = nlohmann::json::parse(read_text(out() / ".kelm" / "kelm-merge-report.json"));
    ASSERT_EQ(report["isolated_definitions"].size(), 1u) << report.dump();
    EXPECT_EQ(report["isolated_definitions"][0]["mod_id"], "tribes");
  }

  // Closed where the indentation says, after review. (A repair waits while a conflict of its
  // module is open, so it is shown beside the change to another definition of the file.)
  const kelm::project::repairs::SourceRepairEntry closed{
      "tribes", reforms, kelm::platform::hash::sha256_hex(broken),
      {{broken.find("\their"), broken.find("\their"), "", "\t}\n"}}};
  const RunResult repaired = run({"tribes", "samefile"}, kelm::project::repairs::repairs_toml(std::vector{closed}), nullptr);
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  const std::string with_repair = read_text(out() / merged);
  EXPECT_NE(with_repair.find("tribe_mechanic = {\n\ttribal = yes\n\tcustom_attributes = {\n"
                             "\t\tenables_aristocratic_idea_group = yes\n\t}\n\their = yes\n}\n"),
            std::string::npos)
      << with_repair;
  EXPECT_NE(with_repair.find("\traze_province = yes\n\tallow_normal_conversion = no\n"), std::string::npos)
      << with_repair;

  const RunResult forced = run({"tribes", "samemodule"}, "", "--force");
  EXPECT_EQ(forced.status, 2) << forced.err;
  const std::string without = read_text(out() / merged);
  EXPECT_NE(without.find("tribe_mechanic = {\n\ttribal = yes\n\their = yes\n}\n"), std::string::npos) << without;
  EXPECT_NE(forced.out.find("--force kept " + merged + " with 1 definition(s) that could not be read with confidence"),
            std::string::npos)
      << forced.out;
}

// The launcher's current playset of three Workshop mods (alpha, gamma and beta, in this order)
// over the fixture's game, found through a Steam home.
class MergeLauncherPlayset : public ::testing::Test {
 protected:
  MergeLauncherPlayset() {
    const fs::path fixture = kelm::testing::fixtures_dir() / "merge-two-mods";
    const fs::path game = fx.install_game(fx.steam_root());
    fs::copy(fixture / "game", game, fs::copy_options::recursive);
    fx.set_workshop_items(fx.steam_root(), {{"111"}, {"222"}, {"333"}});
    content = fx.content_root(fx.steam_root());
    fs::copy(fixture / "mods" / "alpha" / "common", content / "111" / "common", fs::copy_options::recursive);
    fs::copy(fixture / "mods" / "beta" / "common", content / "333" / "common", fs::copy_options::recursive);
    kelm::testing::SteamFixture::write(content / "222" / "common" / "scripted_effects" / "gamma_effects.txt",
                                       "effect_three = {\n\tadd_prestige = 3\n}\n");
    for (const char* id : {"111", "222", "333"})
      fx.write_launcher_descriptor(std::string("ugc_") + id + ".mod",
                                   std::string("name = \"Mod ") + id + "\"\nremote_file_id = \"" + id +
                                       "\"\nsupported_version = \"1.37.*\"\npath = \"" + (content / id).string() +
                                       "\"\n");
    fx.write_dlc_load({"mod/ugc_111.mod", "mod/ugc_222.mod", "mod/ugc_333.mod"});
    env = {"HOME=" + fx.home().string(), "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    built = run_kelm({"data", "build", "eu4", "--from-game-path", game.string(), "--install"}, env);
  }

  RunResult merge(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"merge", "--out", out().string(), "--confirm", "--non-interactive"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kelm(args, env, work.path());
  }
  fs::path out() const { return work.path() / "merged"; }

  kelm::testing::SteamFixture fx;
  fs::path content;
  kelm::testing::TempDir config_dir, cache_root, data_dir, work;
  std::vector<std::string> env;
  RunResult built;
};

// The middle mod is left out by position.
TEST_F(MergeLauncherPlayset, ExcludingByPositionLeavesThatModOut) {
  ASSERT_EQ(built.status, 0) << built.err;
  const fs::path out = this->out();
  const RunResult r = merge({"--exclude", "#2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[kelm] analyzing 2 of 3 playset mods; excluded:\n  #2 222 Mod 222 (excluded by the user)\n"),
            std::string::npos)
      << r.err;
  const std::string effects = read_text(out / "common" / "scripted_effects" / "zzz_kelm_scripted_effects.txt");
  EXPECT_NE(effects.find("add_prestige = 10"), std::string::npos) << effects;  // #1
  EXPECT_NE(effects.find("add_prestige = 20"), std::string::npos) << effects;  // #3
  EXPECT_EQ(effects.find("effect_three"), std::string::npos) << effects;
  EXPECT_FALSE(fs::exists(out / "common" / "scripted_effects" / "gamma_effects.txt"));
  const std::string history = read_text(cache_root.path() / "timings" / "merge-timings.jsonl");
  EXPECT_NE(history.find("\"current EU4 playset\""), std::string::npos) << history;
}

// A reviewed repair of the project file beside the run becomes part of the playset's identity.
TEST_F(MergeLauncherPlayset, AReviewedRepairGivesTheOutputANewFingerprint) {
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string broken = "namespace = gamma\ncountry_event = {\n\tid = gamma.1\n}\n}\n";
  kelm::testing::SteamFixture::write(content / "222" / "events" / "gamma.txt", broken);
  const auto fingerprint = [&] {
    return nlohmann::json::parse(read_text(out() / ".kelm" / "kelm-merge-report.json"))["playset_fingerprint"];
  };
  const RunResult plain = merge({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto unrepaired = fingerprint();
  ASSERT_TRUE(unrepaired.is_string()) << unrepaired.dump();

  const kelm::project::repairs::SourceRepairEntry entry{"222", "events/gamma.txt",
                                                        kelm::platform::hash::sha256_hex(broken),
                                                        {{broken.size() - 2, broken.size() - 1, "}", ""}}};
  std::ofstream(work.path() / "kelm.toml") << kelm::project::repairs::repairs_toml(std::vector{entry});
  fs::remove_all(out());
  const RunResult repaired = merge({});
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(read_text(out() / "events" / "gamma.txt"), "namespace = gamma\ncountry_event = {\n\tid = gamma.1\n}\n\n");
  const auto with_repair = fingerprint();
  ASSERT_TRUE(with_repair.is_string());
  EXPECT_NE(with_repair, unrepaired);
}

// Runs merge on a pseudo-terminal, typing `answer` once the commit question is shown (closing
// the input instead when it is empty), or interrupting when `interrupt` is set.
struct TerminalRun {
  int status = -1;
  std::string shown;
};

TerminalRun merge_at_terminal(const std::vector<std::string>& args, const std::vector<std::string>& env,
                              const std::string& answer, bool interrupt) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) exec_kelm(args, env);
  TerminalRun run;
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 200) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      run.shown.append(buffer, static_cast<std::size_t>(n));
    }
    if (!answered && run.shown.find("[y/N] ") != std::string::npos) {
      answered = true;
      if (interrupt) ::kill(pid, SIGINT);
      else if (answer.empty()) static_cast<void>(::write(master, "\x04", 1));  // end of input
      else static_cast<void>(::write(master, answer.data(), answer.size()));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  ::close(master);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

TEST_F(MergeEndToEnd, TheCommitQuestionAtATerminal) {
  install_base_data();
  const std::vector<std::string> args = {"merge", project().string(), "--out", out().string(), "--non-interactive"};
  // --non-interactive asks no commit question, so the question runs use the plain command.
  const std::vector<std::string> asked = {"merge", project().string(), "--out", out().string()};
  struct Case {
    std::string typed;
    bool commits;
  } cases[] = {{"Y\r", true}, {" yes \r", true}, {"n\r", false}, {"", false}};
  for (const Case& c : cases) {
    fs::remove_all(out());
    const TerminalRun run = merge_at_terminal(asked, env, c.typed, false);
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_NE(run.shown.find("[kelm] commit this analyzed merge to " + out().string() + "? [y/N] "), std::string::npos);
    EXPECT_EQ(fs::exists(out()), c.commits) << c.typed;
    if (!c.commits) {
      EXPECT_NE(run.shown.find("[kelm] analysis kept for review; output directory not modified"), std::string::npos);
    }
    EXPECT_TRUE(leftovers(work.path()).empty());
  }
  const TerminalRun quiet = merge_at_terminal(args, env, "", false);
  EXPECT_EQ(quiet.shown.find("[y/N]"), std::string::npos);
}

TEST_F(MergeEndToEnd, AnInterruptLeavesTheOutputAsItWas) {
  install_base_data();
  fs::create_directories(out());
  std::ofstream(out() / "mine.txt") << "keep me";
  const auto before = tree(out());

  // At the commit question.
  const TerminalRun at_question =
      merge_at_terminal({"merge", project().string(), "--out", out().string()}, env, "", true);
  EXPECT_EQ(at_question.status, 130) << at_question.shown;
  EXPECT_NE(at_question.shown.find("[kelm] interrupt received; stopping the merge (Ctrl-C again to force)"),
            std::string::npos);
  EXPECT_NE(at_question.shown.find("[kelm] merge stopped; " + out().string() + " is as it was"), std::string::npos)
      << at_question.shown;
  EXPECT_EQ(tree(out()), before);
  EXPECT_TRUE(leftovers(work.path()).empty());

  // During the analysis, whenever the interrupt lands.
  for (const int delay_ms : {0, 50, 200}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      exec_kelm({"merge", project().string(), "--out", out().string(), "--confirm"}, env);
    }
    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
    ::kill(pid, SIGINT);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    EXPECT_EQ(tree(out()), before) << delay_ms;
    EXPECT_TRUE(leftovers(work.path()).empty()) << delay_ms;
  }
}

}  // namespace
