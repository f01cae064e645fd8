// Culture renames carried through `kelm merge` as a user runs it: a reviewed rename of a culture
// of the game that another mod's event names by its old name, and renames the catalogues cannot
// decide.
#include "run_kelm.h"
#include "kelm/platform/hash/sha256.h"
#include "testing/build_paths.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelm_cli::testing::run_kelm;
using kelm_cli::testing::RunResult;

// The texts of every file below `root` whose relative path starts with `prefix`, joined.
std::string texts_below(const fs::path& root, std::string_view prefix) {
  std::string joined;
  if (!fs::exists(root)) return joined;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    if (fs::relative(entry.path(), root).generic_string().starts_with(prefix)) joined += kelm::testing::slurp(entry.path());
  }
  return joined;
}

// A fixture playset copied to a work directory, with the base data built from its game.
class CulturePlayset : public ::testing::Test {
 protected:
  explicit CulturePlayset(std::string_view fixture) {
    fs::copy(kelm::testing::fixtures_dir() / fixture, playset(), fs::copy_options::recursive);
    for (const auto& [name, dir] : {std::pair{"KELM_CONFIG_DIR", &config_dir}, {"KELM_CACHE_ROOT", &cache_root},
                                    {"KELM_DATA_DIR", &data_dir}})
      env.push_back(std::string(name) + "=" + dir->path().string());
    env.push_back("HOME=" + work.path().string());
    const RunResult built =
        run_kelm({"data", "build", "eu4", "--from-game-path", (playset() / "game").string(), "--install"}, env);
    EXPECT_EQ(built.status, 0) << built.err;
  }

  fs::path playset() const { return work.path() / "playset"; }
  fs::path out() const { return work.path() / "merged"; }

  RunResult merge() const {
    return run_kelm({"merge", (playset() / "kelm.toml").string(), "--out", out().string(), "--confirm",
                     "--non-interactive"},
                    env, work.path());
  }

  kelm::testing::TempDir work;
  kelm::testing::TempDir config_dir;
  kelm::testing::TempDir cache_root;
  kelm::testing::TempDir data_dir;
  std::vector<std::string> env;
};

class MergeCultureRename : public CulturePlayset {
 protected:
  MergeCultureRename() : CulturePlayset("merge-culture-rename") {}
  fs::path reviewed_file() const { return playset() / "mods/renamer/common/cultures/00_cultures.txt"; }
};

TEST_F(MergeCultureRename, TheReviewedRenameReachesEveryReferenceAndTheReviewedFileIsBound) {
  const std::string sha = kelm::platform::hash::sha256_hex(kelm::testing::slurp(reviewed_file()));
  const RunResult r = merge();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("transformation withheld"), std::string::npos) << r.out;
  const std::string event = kelm::testing::slurp(out() / "events/sweden.txt");
  EXPECT_NE(event.find("primary_culture = svear"), std::string::npos) << event;
  EXPECT_NE(event.find("change_primary_culture = svear"), std::string::npos) << event;
  EXPECT_EQ(event.find("swedish"), std::string::npos) << event;
  const std::string cultures = texts_below(out(), "common/cultures/");
  EXPECT_NE(cultures.find("svear"), std::string::npos) << cultures;
  EXPECT_EQ(cultures.find("swedish"), std::string::npos) << cultures;
  const std::string plan = kelm::testing::slurp(out() / ".kelm/kelm-merge-plan.json");
  EXPECT_NE(plan.find("reviewed culture mapping: swedish -> svear from renamer:common/cultures/00_cultures.txt SHA256 " +
                      sha),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("culture identity adaptation: swedish -> svear"), std::string::npos) << plan;

  // One changed byte of the reviewed file refuses the merge.
  std::string changed = kelm::testing::slurp(reviewed_file());
  changed.back() = ' ';
  std::ofstream(reviewed_file(), std::ios::binary) << changed;
  fs::remove_all(out());
  const RunResult stale = merge();
  EXPECT_NE(stale.status, 0);
  EXPECT_NE(stale.err.find("stale culture decision for `renamer:common/cultures/00_cultures.txt`: expected SHA256 " +
                           sha + ", observed " + kelm::platform::hash::sha256_hex(changed)),
            std::string::npos)
      << stale.err;
  EXPECT_FALSE(fs::exists(out()));
}

// A culture that reaches a culture field only through a parameter of a scripted effect: the merge
// cannot tell whether the value should follow the rename, and says so in the mods' words.
TEST_F(MergeCultureRename, ACulturePassedThroughAParameterIsHeldWithAReasonInTheModsWords) {
  work.write("playset/mods/storyteller/common/scripted_effects/people.txt",
             "set_people = {\n\tchange_culture = $culture$\n}\n");
  work.write("playset/mods/storyteller/events/people.txt",
             "namespace = people\ncountry_event = {\n\tid = people.1\n\toption = {\n\t\tname = people.1.a\n"
             "\t\tset_people = { culture = swedish }\n\t}\n}\n");
  const RunResult r = merge();
  ASSERT_EQ(r.status, 2) << r.err;
  const std::string report = kelm::testing::slurp(out() / ".kelm/kelm-merge-report.json");
  EXPECT_NE(report.find("parameter `culture = swedish` reaches a culture field through `set_people`: the merge renames "
                        "cultures but cannot tell whether this value should follow the rename"),
            std::string::npos)
      << report;
  for (const char* term : {"eu4.culture", "parameter substitution"}) {
    EXPECT_EQ(r.out.find(term), std::string::npos) << term;
    EXPECT_EQ(report.find(term), std::string::npos) << term;
  }
}

// The first text of `json`, at any depth, that holds `needle`, from the needle on.
std::optional<std::string> text_from(const nlohmann::json& json, std::string_view needle) {
  if (json.is_string()) {
    const auto& text = json.get_ref<const std::string&>();
    if (const auto at = text.find(needle); at != std::string::npos) return text.substr(at);
    return std::nullopt;
  }
  if (json.is_structured())
    for (const auto& item : json)
      if (auto found = text_from(item, needle)) return found;
  return std::nullopt;
}

// The review's entry for the call, pasted with either answer, releases the held files on the
// next merge: the value takes the culture's new name or keeps its own. A broken entry is refused.
TEST_F(MergeCultureRename, TheSuggestedParameterEntryPastedDecidesTheCallEitherWay) {
  work.write("playset/mods/storyteller/common/scripted_effects/people.txt",
             "set_people = {\n\tchange_culture = $culture$\n}\n");
  work.write("playset/mods/storyteller/events/people.txt",
             "namespace = people\ncountry_event = {\n\tid = people.1\n\toption = {\n\t\tname = people.1.a\n"
             "\t\tset_people = { culture = swedish }\n\t}\n}\n");
  const RunResult held = merge();
  ASSERT_EQ(held.status, 2) << held.err;
  const auto report = nlohmann::json::parse(kelm::testing::slurp(out() / ".kelm/kelm-merge-report.json"));
  auto entry = text_from(report, "[[cultures.parameters]]");
  ASSERT_TRUE(entry) << report.dump(1);
  entry->resize(std::min(entry->size(), entry->find("follow_rename = true\n") + 21));  // the reason goes on
  EXPECT_EQ(*entry,
            "[[cultures.parameters]]\nmod = \"storyteller\"\nfile = \"events/people.txt\"\ncallee = \"set_people\"\n"
            "parameter = \"culture\"\nvalue = \"swedish\"\nfollow_rename = true\n");
  const std::string project = kelm::testing::slurp(playset() / "kelm.toml");

  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    std::string answered = *entry;
    if (!follow) answered.replace(answered.find("= true"), 6, "= false");
    std::ofstream(playset() / "kelm.toml", std::ios::binary) << project << "\n" << answered;
    fs::remove_all(out());
    const RunResult decided = merge();
    ASSERT_EQ(decided.status, 0) << decided.out << decided.err;
    const std::string event = kelm::testing::slurp(out() / "events/people.txt");
    EXPECT_NE(event.find(follow ? "culture = svear" : "culture = swedish"), std::string::npos) << event;
    const std::string effect = texts_below(out(), "common/scripted_effects/");
    EXPECT_NE(effect.find("change_culture = $culture$"), std::string::npos) << effect;
  }

  std::string broken = *entry;
  broken.replace(broken.find("value = \"swedish\""), 17, "value = \"swedish people\"");
  std::ofstream(playset() / "kelm.toml", std::ios::binary) << project << "\n" << broken;
  fs::remove_all(out());
  const RunResult refused = merge();
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("invalid culture configuration: parameter decision: invalid culture identity `swedish "
                             "people`"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(out() / "events/people.txt"));
}

// One mod turns swedish into two cultures with equal blocks, fuses danish and norwegian into
// one and renames english plainly; another mod's events name each culture, and one names none.
// Editor leftovers lie beside the events.
class MergeCultureUndecided : public CulturePlayset {
 protected:
  static constexpr const char* kLeftovers[] = {".DS_Store", "weather.txt.bak", "weather.txt~", ".git/HEAD"};

  MergeCultureUndecided() : CulturePlayset("merge-culture-undecided") {
    for (const char* leftover : kLeftovers)
      work.write("playset/mods/storyteller/events/" + std::string(leftover), "left over\n");
  }

  std::string event(std::string_view name) const {
    return kelm::testing::slurp(playset() / "mods/storyteller/events" / name);
  }
};

TEST_F(MergeCultureUndecided, OnlyFilesNamingAnUndecidedCultureWaitAndKeepThePlaysetsVersion) {
  const RunResult r = merge();
  // Committed, but not every unit merged: the status says so.
  ASSERT_EQ(r.status, 2) << r.err;

  // The undecided renames are listed with their mod and candidates.
  EXPECT_NE(r.out.find("culture `swedish` of renamer has indistinguishable rename candidates: `gutar`, `svear`"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("culture `danish` of renamer merges into `dansk` with `norwegian`"), std::string::npos) << r.out;
  // Each comes with the project-file entry that decides it.
  const std::string plan = kelm::testing::slurp(out() / ".kelm/kelm-merge-plan.json");
  const std::string digest =
      kelm::platform::hash::sha256_hex(kelm::testing::slurp(playset() / "mods/renamer/common/cultures/00_cultures.txt"));
  // Nothing tells gutar and svear apart: the user picks. The fold gets one rename, for danish.
  const std::vector<std::string> pieces = {
      "to decide `swedish` of renamer, choose one of `gutar`, `svear` (their blocks are the same, so nothing tells "
      "them apart) and add to kelm.toml with the culture you choose as `to`:",
      "[[cultures.renames]]", "from = \\\"swedish\\\"", "to = \\\"\\\"  # choose one of: gutar, svear",
      "file = \\\"common/cultures/00_cultures.txt\\\"", digest,
      "to decide the fold of `danish`, `norwegian` of renamer into `dansk`, add to kelm.toml (the project file takes "
      "one rename per target: `danish` becomes `dansk` and `norwegian` keeps its own name"};
  for (const std::string& piece : pieces) EXPECT_NE(plan.find(piece), std::string::npos) << piece << "\n" << plan;

  // A file naming an undecided culture holds the playset's version; the plain rename goes ahead
  // elsewhere, and a file naming no culture is merged as usual.
  EXPECT_EQ(kelm::testing::slurp(out() / "events/sweden.txt"), event("sweden.txt"));
  EXPECT_EQ(kelm::testing::slurp(out() / "events/denmark.txt"), event("denmark.txt"));
  const std::string england = kelm::testing::slurp(out() / "events/england.txt");
  EXPECT_NE(england.find("primary_culture = anglish"), std::string::npos) << england;
  EXPECT_EQ(kelm::testing::slurp(out() / "events/weather.txt"), event("weather.txt"));

  const std::string report = kelm::testing::slurp(out() / ".kelm/kelm-merge-report.json");
  EXPECT_NE(report.find("events/sweden.txt"), std::string::npos);
  EXPECT_EQ(report.find("events/weather.txt\""), std::string::npos) << "a file naming no culture is not withheld";
  // What a withheld unit waits on is named.
  EXPECT_EQ(report.find("require review: \""), std::string::npos) << report;
  EXPECT_NE(report.find("has indistinguishable rename candidates"), std::string::npos) << report;
  // The merge's own names of its transformations stay out of the texts.
  EXPECT_EQ(report.find("eu4.culture"), std::string::npos) << report;

  // The closing line counts what happened.
  EXPECT_NE(r.err.find("keep the playset's files (2 awaiting a transformation's review)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("committed every unit"), std::string::npos) << r.err;

  // Leftovers the game never loads are neither copied nor reviewed.
  for (const char* leftover : kLeftovers) {
    EXPECT_FALSE(fs::exists(out() / "events" / leftover)) << leftover;
    EXPECT_EQ(r.out.find(std::string("events/") + leftover), std::string::npos) << leftover;
  }
}

// The entries the review suggests, pasted into kelm.toml as a modder would (picking svear where
// nothing tells the candidates apart), validate together and release every file held back: the
// renames, the fold's one rename, a call handing english to a culture parameter and a parameter
// defaulting to english.
TEST_F(MergeCultureUndecided, PastingTheSuggestedEntriesLiftsEveryHold) {
  work.write("playset/mods/storyteller/common/scripted_effects/people.txt",
             "set_people = {\n\tchange_culture = $culture$\n}\nset_english = {\n\tchange_primary_culture = "
             "$who|english$\n}\n");
  work.write("playset/mods/storyteller/events/people.txt",
             "namespace = people\ncountry_event = {\n\tid = people.1\n\toption = {\n\t\tname = people.1.a\n"
             "\t\tset_people = { culture = english }\n\t\tset_english = yes\n\t}\n}\n");
  const RunResult first = merge();
  ASSERT_EQ(first.status, 2) << first.err;
  std::set<std::string> entries;
  const auto collect = [&](const auto& self, const nlohmann::json& node) -> void {
    if (node.is_string()) {
      const std::string text = node.get<std::string>();
      for (const char* table : {"[[cultures.renames]]", "[[cultures.parameters]]"})
        if (const auto at = text.find(table); at != std::string::npos) entries.insert(text.substr(at));
    }
    if (node.is_structured())
      for (const auto& child : node) self(self, child);
  };
  collect(collect, nlohmann::json::parse(kelm::testing::slurp(out() / ".kelm/kelm-merge-plan.json")));
  // swedish, the fold's one rename, the call and the default
  ASSERT_EQ(entries.size(), 4u) << ::testing::PrintToString(entries);
  std::ofstream project(playset() / "kelm.toml", std::ios::app);
  for (std::string entry : entries) {
    const std::string unpicked = "to = \"\"  # choose one of: gutar, svear";
    if (const auto at = entry.find(unpicked); at != std::string::npos) entry.replace(at, unpicked.size(), "to = \"svear\"");
    project << "\n" << entry;
  }
  project.close();

  fs::remove_all(out());
  const RunResult second = merge();
  ASSERT_EQ(second.status, 0) << second.err << second.out;
  EXPECT_NE(second.out.find("status: ready_to_commit"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("transformation withheld"), std::string::npos) << second.out;
  const auto report = nlohmann::json::parse(kelm::testing::slurp(out() / ".kelm/kelm-merge-report.json"));
  EXPECT_EQ(report["status"], "ready");
  EXPECT_NE(second.err.find("Kelm merged every unit"), std::string::npos) << second.err;
  // The report lists the renames the merge applied, the reviewed ones and the plain one.
  std::set<std::string> renames;
  for (const auto& rename : report["renames"])
    renames.insert(rename["original_key"].get<std::string>() + "->" + rename["renamed_key"].get<std::string>() + " by " +
                   rename["mod_id"].get<std::string>());
  EXPECT_EQ(renames, (std::set<std::string>{"danish->dansk by renamer", "english->anglish by renamer",
                                            "swedish->svear by renamer"}));
  EXPECT_NE(kelm::testing::slurp(out() / "events/sweden.txt").find("svear"), std::string::npos);
  EXPECT_NE(kelm::testing::slurp(out() / "events/denmark.txt").find("dansk"), std::string::npos);
  const std::string people = kelm::testing::slurp(out() / "events/people.txt");
  EXPECT_NE(people.find("culture = anglish"), std::string::npos) << people;
  const std::string effects = texts_below(out(), "common/scripted_effects/");
  EXPECT_NE(effects.find("change_primary_culture = $who|anglish$"), std::string::npos) << effects;
}

}  // namespace
