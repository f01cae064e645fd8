/*
 * Runs simplify end to end on a small playset and judges it by comparing whole directory trees
 * before and after. Each test builds a FixturePlayset, which copies the mods into a temporary
 * directory and lists the copies in a project file, then calls `playset.simplify` with a target
 * and an output path. The call returns either an outcome with counts and a report path or an error
 * string, and refusals are compared by their full text. Besides the result, the tests check what
 * must stay untouched: the source mod, a refused output, or the output of an earlier run.
 */
#include "kelm/merge/simplify/run_simplify.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "merge/simplify/simplify_playset.h"
#include "testing/build_paths.h"

namespace kelm::merge::simplify {
namespace {

namespace fs = std::filesystem;
using kelm::testing::slurp;

// Every file under `root` with its bytes, links as "-> target".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  // The iterator does not follow directory links, so a linked directory is one entry and its
  // contents are not listed through it. Directories themselves get no entry, so an empty one does
  // not show in a comparison.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const auto rel = it->path().lexically_relative(root).string();
    // Links are tested first because `is_regular_file` follows them: a link to a file would
    // otherwise be recorded by its target's bytes.
    if (it->is_symlink())
      files[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      files[rel] = slurp(it->path());
  }
  return files;
}

// Names beside `path` that a staging directory would have.
std::vector<std::string> staging_leftovers(const fs::path& path) {
  std::vector<std::string> names;
  // Scans the parent, which must exist. It matches on the suffix alone, so any `.staging` entry
  // beside `path` counts, whatever the rest of its name.
  for (const auto& e : fs::directory_iterator(path.parent_path()))
    if (e.path().filename().string().ends_with(".staging")) names.push_back(e.path().filename().string());
  return names;
}

// A copy of the fixture playset (game, my_mod, other_mod) over the fixture game's base data.
struct FixturePlayset {
  // Declared before `playset` because members are initialised in this order: the mods are copied
  // into this directory while `playset` is being constructed. Destruction runs the other way, so
  // the copies outlive the playset that refers to them.
  kelm::testing::TempDir inputs;
  // The game is used where it lies, not copied, so a test must not write below it.
  fs::path game = kelm::testing::fixtures_dir() / "simplify_playset/game";
  testing::SimplifyPlayset playset;

  FixturePlayset() : playset(game, copy_mods(inputs)) {}

  // Static because it runs before `playset` exists. The order of the returned pairs is the order
  // of the mod entries in the project file.
  static std::vector<std::pair<std::string, fs::path>> copy_mods(const kelm::testing::TempDir& to) {
    for (const char* mod : {"my_mod", "other_mod"})
      fs::copy(kelm::testing::fixtures_dir() / "simplify_playset" / mod, to / mod, fs::copy_options::recursive);
    return {{"my_mod", to / "my_mod"}, {"other_mod", to / "other_mod"}};
  }
};

// Three definitions go but just one file: `copied_effects.txt` loses its definition and
// disappears, while the decision and event files each keep another definition and stay.
TEST(RunSimplify, ListsEveryDefinitionOnceAndRemovesTheDiscardableOnes) {
  FixturePlayset f;
  // Taken before the run, for two uses: the expected bytes of files copied unchanged, and proof at
  // the end that the source mod was not modified.
  const auto source = tree(f.inputs / "my_mod");
  const fs::path out = f.inputs / "out";
  auto outcome = f.playset.simplify("my_mod", out);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->output_dir, out);
  EXPECT_EQ(outcome->report_path, out / "simplify-report.json");
  EXPECT_EQ(outcome->removed_definitions, 3u);
  EXPECT_EQ(outcome->removed_files, 1u);
  EXPECT_TRUE(outcome->warnings.empty());

  const auto report = nlohmann::json::parse(slurp(outcome->report_path));
  std::vector<std::string> listed;
  // Flattens the sections in this fixed order into one list, so a definition reported in two
  // sections would show up as an extra line. Nothing is expected from `conflicts`, and an entry
  // there would fail the comparison too.
  for (const char* section : {"removed", "kept", "merge_candidates", "conflicts"})
    for (const auto& d : report[section])
      listed.push_back(std::string(section) + " " + d["symbol_kind"].get<std::string>() + " " +
                       d["name"].get<std::string>() + " " + d["path"].get<std::string>());
  // The order counts as well: within each section the entries run by path, and `changed_effect`
  // comes before `shared_effect` in the same file.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "removed scripted_effect same_effect common/scripted_effects/copied_effects.txt",
                        "removed decision same_decision decisions/my_decisions.txt",
                        "removed event fixture.1 events/my_events.txt",
                        "kept scripted_effect own_effect common/scripted_effects/mixed_effects.txt",
                        "kept decision own_decision decisions/my_decisions.txt",
                        "kept event fixture.2 events/my_events.txt",
                        "merge_candidates scripted_effect changed_effect common/scripted_effects/mixed_effects.txt",
                        "merge_candidates scripted_effect shared_effect common/scripted_effects/mixed_effects.txt",
                    }));

  // Not const, because `operator[]` is used below: a missing file then reads as an empty string
  // and fails its comparison instead of throwing.
  auto copy = tree(out);
  EXPECT_FALSE(copy.contains("common/scripted_effects/copied_effects.txt"));
  // Only `fixture.1` is cut out; the namespace line and the other event remain.
  EXPECT_EQ(copy["events/my_events.txt"], "namespace = fixture\ncountry_event = {\n\tid = fixture.2\n\tis_triggered_only = yes\n}\n");
  EXPECT_EQ(copy["common/scripted_effects/mixed_effects.txt"], source.at("common/scripted_effects/mixed_effects.txt"));
  EXPECT_EQ(copy["descriptor.mod"], source.at("descriptor.mod"));
  // This marker is what lets a later run replace the directory, as the "written by simplify" case
  // below shows.
  EXPECT_TRUE(copy.contains(".kelm-simplify"));
  EXPECT_EQ(tree(f.inputs / "my_mod"), source);
  EXPECT_TRUE(staging_leftovers(out).empty());
}

TEST(RunSimplify, ReplacesOnlyOutputsItMayReplace) {
  const std::string refused =
      " is not empty and was not written by kelm simplify; choose an empty or new --out directory";
  const std::string not_a_folder = " is a file or link, not a folder; choose an empty or new --out directory";
  struct Case {
    const char* name;
    // `elsewhere` is a path in the same temporary directory that does not exist unless the case
    // creates it.
    void (*prepare)(const fs::path& out, const fs::path& elsewhere);
    bool accepted;
    bool folder = true;  // refused as a folder with other files, not as a file or link
  };
  const Case cases[] = {
      {"missing", [](const fs::path&, const fs::path&) {}, true},
      {"empty", [](const fs::path& out, const fs::path&) { fs::create_directories(out); }, true},
      {"written by simplify",
       [](const fs::path& out, const fs::path&) {
         // A leftover from an older run: it must be gone afterwards, which shows that the old
         // output is replaced and not merged into.
         fs::create_directories(out / "stale");
         std::ofstream(out / ".kelm-simplify") << "kelm simplify\n";
         std::ofstream(out / "stale/old.txt") << "old\n";
       },
       true},
      {"holding other files",
       [](const fs::path& out, const fs::path&) {
         fs::create_directories(out);
         std::ofstream(out / "notes.txt") << "mine\n";
       },
       false},
      {"a marker that is a directory",
       [](const fs::path& out, const fs::path&) { fs::create_directories(out / ".kelm-simplify"); }, false},
      {"a file", [](const fs::path& out, const fs::path&) { std::ofstream(out) << "a file\n"; }, false, false},
      {"a link to a directory",
       [](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(elsewhere);
         // The link's target carries a valid marker, so the refusal can only come from `out` being
         // a link.
         std::ofstream(elsewhere / ".kelm-simplify") << "kelm simplify\n";
         fs::create_directory_symlink(elsewhere, out);
       },
       false, false},
  };
  FixturePlayset f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so no case sees what another left behind; the playset is
    // shared.
    kelm::testing::TempDir where;
    const fs::path out = where / "out";
    c.prepare(out, where / "elsewhere");
    // Covers the whole temporary directory, so a change in `elsewhere` would show too. The empty
    // map for a missing `out` is not compared, since that case is accepted.
    const auto before = fs::exists(out) ? tree(where.path()) : std::map<std::string, std::string>{};
    auto outcome = f.playset.simplify("my_mod", out);
    EXPECT_TRUE(staging_leftovers(out).empty());
    if (c.accepted) {
      ASSERT_TRUE(outcome.has_value()) << outcome.error();
      const auto copy = tree(out);
      EXPECT_TRUE(copy.contains("simplify-report.json"));
      EXPECT_FALSE(copy.contains("stale/old.txt"));
      continue;
    }
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "simplify output " + out.string() + (c.folder ? refused : not_a_folder));
    EXPECT_EQ(tree(where.path()), before);
  }
}

TEST(RunSimplify, RefusesAnOutputInsideAnyInput) {
  FixturePlayset f;
  // `fs::canonical` needs an existing path, so the roots are resolved and the missing `clean` is
  // appended to them.
  const fs::path other = fs::canonical(f.inputs / "other_mod");
  const fs::path game = fs::canonical(f.game);
  struct Case {
    fs::path out;
    std::string message;
  };
  const Case cases[] = {
      {f.inputs / "my_mod/clean", "simplify output " + (fs::canonical(f.inputs / "my_mod") / "clean").string() +
                                      " overlaps the root of input mod my_mod at " +
                                      fs::canonical(f.inputs / "my_mod").string()},
      {f.inputs / "other_mod/clean",
       "simplify output " + (other / "clean").string() + " overlaps the root of input mod other_mod at " + other.string()},
      {f.game / "clean",
       "simplify output " + (game / "clean").string() + " overlaps the root of input mod __game__eu4 at " + game.string()},
  };
  for (const Case& c : cases) {
    auto outcome = f.playset.simplify("my_mod", c.out);
    ASSERT_FALSE(outcome.has_value()) << c.out;
    EXPECT_EQ(outcome.error(), c.message + "; source mods are read-only, choose a separate --out directory");
    // The refusal must come before anything is created; for the game this also protects the shared
    // fixture.
    EXPECT_FALSE(fs::exists(c.out));
  }
  // The output would be acceptable here, so the error can only concern the target.
  auto unknown = f.playset.simplify("nope", f.inputs / "out");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unknown mod target nope; known targets: my_mod, other_mod");
  EXPECT_FALSE(fs::exists(f.inputs / "out"));
}

TEST(RunSimplify, AFailureAfterTheCopyLeavesTheEarlierOutputAsItWas) {
  FixturePlayset f;
  const fs::path out = f.inputs / "out";
  // The first run leaves a marked output that the second run is allowed to replace, so the second
  // gets past that check.
  ASSERT_TRUE(f.playset.simplify("my_mod", out).has_value());
  const auto earlier = tree(out);
  // The report cannot be written over the directory that the copy brings along.
  fs::create_directories(f.inputs / "my_mod/simplify-report.json");
  auto failed = f.playset.simplify("my_mod", out);
  ASSERT_FALSE(failed.has_value());
  // `earlier` includes the first run's report, so even a partly replaced output would be noticed.
  EXPECT_EQ(tree(out), earlier);
  EXPECT_TRUE(staging_leftovers(out).empty());
}

}  // namespace
}  // namespace kelm::merge::simplify
