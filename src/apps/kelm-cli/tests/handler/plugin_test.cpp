// `kelm plugin` end to end: the built binary with its own data root and configuration, packages
// made here with a synthetic PE header, and a fixture game root with a launcher-settings.json.
#include "../run_kelm.h"
#include "plugin/package_builder.h"
#include "kelm/plugin/selection/selections.h"
#include "kelm/plugin/store/install.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace store = kelm::plugin::store;
using kelm::platform::semver::Version;
using kelm::plugin::selection::Choice;
using kelm::plugin::selection::PlaysetSelections;
using kelm::plugin::selection::Selections;
using kelm::testing::bytes_of;
using kelm::testing::slurp;
using kelm::testing::TempDir;
using kelm_cli::testing::RunResult;

// Checks the plugin subcommands by exit status, printed text and the files a run leaves behind.
// The package helpers build file lists, which a test either writes to a folder for the import
// command or installs straight into the store. PluginCommand owns a temporary folder with the data
// root, the configuration and a game, and points the binary at them through environment variables.
// Setup, runs and later assertions share their state through files on disk, so packages and
// choices have to be written before the run that should see them. Runtime does the same for
// status, which reads a prepared run directory instead of the store.
constexpr std::string_view kUnicodeId = "net.velmora.eu4-unicode-patch";
constexpr std::string_view kMenuId = "net.velmora.eu4-menu-patch";

Version v(std::string_view text) { return Version::parse(text).value(); }

// A native plug-in whose entry DLL is named after it, in `phase`; `data` makes two packages of
// one version differ.
std::vector<store::PackageFile> package_files(std::string_view id, std::string_view version,
                                              std::string_view phase = "entry", std::string_view data = "") {
  // The entry path in the manifest and the DLL's path in the file list below are built from the
  // same id, so the two must change together.
  std::string manifest = kelm::testing::manifest_text(id, version, "bin/" + std::string(id) + ".dll");
  // 15 is the length of the text phase = "entry" with its quotes, so exactly that setting is
  // swapped. If the manifest text no longer held it, find would return npos and replace would
  // throw.
  manifest.replace(manifest.find("phase = \"entry\""), 15, "phase = \"" + std::string(phase) + "\"");
  std::vector<store::PackageFile> files{{"kelm-plugin.toml", bytes_of(manifest)},
                                        {"bin/" + std::string(id) + ".dll", kelm::testing::pe_image()}};
  // The extra file alone makes a second package with the same id and version differ in content,
  // which is how the tests get an ambiguous version.
  if (!data.empty()) files.push_back({"data.txt", bytes_of(data)});
  return files;
}

void write_files(const fs::path& dir, const std::vector<store::PackageFile>& files) {
  for (const auto& file : files) {
    // An ofstream does not create folders, so nested entries such as bin/a.dll need their parent
    // made first.
    fs::create_directories((dir / file.path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the contents are on disk
    // before the binary is started. Binary mode keeps the bytes as given.
    std::ofstream(dir / file.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
  }
}

// Sandbox for one test: every path below derives from home, so nothing is shared between two
// instances. The methods are const because they change the files, not the object.
struct PluginCommand {
  TempDir home;

  fs::path data_dir() const { return home / "data"; }
  fs::path store_root() const { return data_dir() / "plugins" / "store"; }
  fs::path selections_file() const { return home / "config" / "plugins" / "selections.toml"; }
  fs::path game() const { return home / "game"; }

  // The raw version has four parts, while the plan tests expect it shown as 1.37.5.
  PluginCommand() { home.write("game/launcher-settings.json", R"({"rawVersion": "1.37.5.0"})"); }

  // Takes args by value because the subcommand group is put in front of them: {"list"} becomes
  // plugin list. An empty cwd is the default; only the status tests depend on the working
  // directory.
  RunResult run(std::vector<std::string> args, const fs::path& cwd = {},
                const std::vector<std::string>& extra_env = {}) const {
    args.insert(args.begin(), "plugin");
    std::vector<std::string> env = {"HOME=" + home.path().string(),
                                    "KELM_DATA_DIR=" + data_dir().string(),
                                    "KELM_CACHE_ROOT=" + (home / "cache").string(),
                                    "KELM_CONFIG_DIR=" + (home / "config").string(),
                                    "XDG_DATA_HOME",
                                    "XDG_CONFIG_HOME"};
    // Extra entries come after the base ones, so a test can give a name again to replace its
    // value, as the import refusals do with KELM_DATA_DIR.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return kelm_cli::testing::run_kelm(args, env, cwd);
  }
  // Puts the subcommand and the fixture game before the options, so {"--format", "json"} runs as
  // plugin plan --game-path <home>/game --format json. Tests about a missing or odd game call run
  // directly instead.
  RunResult plan(std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {"plan", "--game-path", game().string()});
    return run(options);
  }

  // Installed in-process: the import command has its own tests.
  fs::path install(const std::vector<store::PackageFile>& files) const {
    auto package = store::validate(files);
    // EXPECT and not ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void and this one returns the path.
    EXPECT_TRUE(package);
    auto outcome = store::install(store_root(), *package);
    EXPECT_TRUE(outcome) << outcome.error().display();
    return outcome->path;
  }
  PlaysetSelections playset(const std::string& name = "default") const {
    return Selections::load(selections_file()).value().for_playset(name);
  }
  // Loads the whole file, changes one playset and saves it again, so choices from earlier calls
  // survive. The first call in a test starts without a file, so loading has to accept a missing
  // one. A failed ASSERT here leaves only this helper, not the calling test.
  void select(const std::string& playset, const std::string& id, Choice choice) const {
    Selections selections = Selections::load(selections_file()).value();
    PlaysetSelections choices = selections.for_playset(playset);
    choices.plugins.insert_or_assign(id, std::move(choice));
    // The change was made on a local PlaysetSelections, so it has to be set back before saving.
    selections.set_playset(playset, std::move(choices));
    ASSERT_TRUE(selections.save(selections_file()));
  }
};

// ---- list ------------------------------------------------------------------------------------

TEST(PluginList, NothingOfTheStoreReadableListsTheAdaptersAndWarns) {
  PluginCommand p;
  fs::create_directories(p.store_root() / "broken" / "1.0.0");  // a version without a manifest
  const RunResult r = p.run({"list"});
  // A broken store entry is a warning, not a failure: the exit status stays 0 and the built-in
  // adapters are still listed.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kMenuId) + "  (0.1.4-experimental)\n" + std::string(kUnicodeId) + "  (0.1.14)\n");
  EXPECT_TRUE(r.err.starts_with("warning: ")) << r.err;
  EXPECT_NE(r.err.find("broken"), std::string::npos) << r.err;
  const RunResult json = p.run({"list", "--format", "json"});
  EXPECT_EQ(json.status, 0);
  const auto document = nlohmann::json::parse(json.out);
  // In JSON the same problem is part of the document, so stderr must stay empty and a tool reading
  // the output finds it there.
  ASSERT_EQ(document["problems"].size(), 1u);
  EXPECT_TRUE(json.err.empty()) << json.err;
}

TEST(PluginList, TextShowsVersionsInVersionOrderAndTheChoiceMarker) {
  PluginCommand p;
  // 1.10.0 goes in first and would also come first in a plain text sort, since '1' is below '9'.
  // The expected 1.9.0, 1.10.0 therefore proves comparison by version number.
  p.install(package_files("a", "1.10.0"));
  p.install(package_files("a", "1.9.0"));
  p.install(package_files("b", "2.0.0"));
  p.select("default", "a", Choice{v("1.9.0"), false, {}});
  p.select("default", "b", Choice{v("2.0.0"), true, {}});
  // The opposite state for b in another playset shows that the marker comes from the playset asked
  // for.
  p.select("other", "b", Choice{v("2.0.0"), false, {}});
  const RunResult r = p.run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a  (1.9.0, 1.10.0) [disabled 1.9.0]\n"
                   "b  (2.0.0) [enabled 2.0.0]\n" +
                       std::string(kMenuId) + "  (0.1.4-experimental)\n" + std::string(kUnicodeId) + "  (0.1.14)\n");
  EXPECT_EQ(r.err, "");
  const RunResult other = p.run({"list", "--playset", "other"});
  EXPECT_NE(other.out.find("b  (2.0.0) [disabled 2.0.0]\n"), std::string::npos) << other.out;
  // The line break right after the bracket shows that a has no marker here: its choice belongs to
  // the default playset only.
  EXPECT_NE(other.out.find("a  (1.9.0, 1.10.0)\n"), std::string::npos) << other.out;
}

TEST(PluginList, JsonKeysInByteOrderAmbiguousVersionLeftOutAndReported) {
  PluginCommand p;
  p.install(package_files("a", "1.0.0"));
  // Two installs of a 2.0.0 with different data end up in two store folders. Neither can be
  // preferred, so the version is left out of the list and reported.
  const fs::path first = p.install(package_files("a", "2.0.0", "entry", "one"));
  const fs::path second = p.install(package_files("a", "2.0.0", "entry", "two"));
  p.install(package_files("c", "1.0.0", "entry", "one"));
  p.install(package_files("c", "1.0.0", "entry", "two"));  // no other version: no entry at all
  p.select("default", "a", Choice{v("1.0.0"), true, {}});
  p.select("default", "gone", Choice{v("1.0.0"), true, {}});  // chosen but not installed: no entry
  const RunResult r = p.run({"list", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Which of the two folder names sorts first is not fixed by the test, so the expected message is
  // built with min and max to match path order.
  const std::string dirs_a = std::min(first, second).string() + ", " + std::max(first, second).string();
  const auto document = nlohmann::json::parse(r.out);
  EXPECT_EQ(document["problems"][0], "ambiguous installed version a 2.0.0: " + dirs_a);
  // One problem for a 2.0.0 and one for c 1.0.0; the chosen but uninstalled plug-in "gone" is not
  // reported by list.
  EXPECT_EQ(document["problems"].size(), 2u);
  // The text itself, so that key order and null are checked as printed.
  EXPECT_TRUE(r.out.starts_with(R"({
  "playset": "default",
  "plugins": [
    {
      "id": "a",
      "selected": {
        "enabled": true,
        "version": "1.0.0"
      },
      "versions": [
        "1.0.0"
      ]
    },
    {
      "id": "net.velmora.eu4-menu-patch",
      "selected": null,
      "versions": [
        "0.1.4-experimental"
      ]
    },
)")) << r.out;
  // In byte order "problems" follows "playset" and "plugins", so the document ends with the
  // closing bracket of that array.
  EXPECT_TRUE(r.out.ends_with("]\n}\n")) << r.out;
  EXPECT_EQ(document["plugins"].size(), 3u);  // a and the two adapters
}

// ---- import ----------------------------------------------------------------------------------

TEST(PluginImport, RefusalsNameWhatIsWrong) {
  PluginCommand p;
  const fs::path file = p.home.write("not-a-dir", "x");
  const fs::path linked = p.home / "linked";
  write_files(linked, package_files("a", "1.0.0"));
  // The link points to a real file inside the same package and is still refused, so the rule
  // concerns links as such and not where they lead.
  fs::create_symlink(linked / "kelm-plugin.toml", linked / "bin" / "alias.toml");
  const fs::path invalid = p.home / "invalid";
  // This folder breaks two rules at once, and the expected message lists both, so validation must
  // not stop at the first problem.
  write_files(invalid, {{"d3d9.dll", kelm::testing::pe_image()}, {"readme.txt", bytes_of("hi")}});
  const fs::path good = p.home / "good";
  write_files(good, package_files("a", "1.0.0"));
  const fs::path inner = good / "data";  // the data root inside the package

  // The env member has a default so that only the case moving the data root has to give one.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> env = {};
  };
  const std::vector<Case> cases = {
      {{"import", file.string()}, file.string() + " is not a directory; extract the plugin package first"},
      {{"import", linked.string()}, "linked package entry is unsupported: " + (linked / "bin" / "alias.toml").string()},
      {{"import", invalid.string()},
       "package failed validation:\n  - package contains another proxy loader: d3d9.dll\n"
       "  - package has no kelm-plugin.toml at its root"},
      {{"import", good.string(), "--adapter", "nope"}, "unknown built-in adapter nope"},
      {{"import", good.string()}, "writable paths must be outside the game installation", {"KELM_DATA_DIR=" + inner.string()}},
  };
  for (const Case& c : cases) {
    const RunResult r = p.run(c.args, {}, c.env);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // Checked once after all cases: no refused import may create the store. The last case used its
  // own data root, hence the separate check that this folder was not created inside the package
  // either.
  EXPECT_FALSE(fs::exists(p.store_root()));
  EXPECT_FALSE(fs::exists(inner));
}

TEST(PluginImport, SamePackageTwiceIsAlreadyInTheStore) {
  PluginCommand p;
  const fs::path dir = p.home / "pkg";
  write_files(dir, package_files("a", "1.0.0"));
  const RunResult first = p.run({"import", dir.string()});
  // Fatal on purpose: the next lines read the first entry of the plug-in's store folder, which
  // exists only if the import worked.
  ASSERT_EQ(first.status, 0) << first.err;
  // A store folder is named after the version, a plus sign and a further part; the first six
  // characters cover "1.0.0+".
  ASSERT_EQ(fs::directory_iterator(p.store_root() / "a")->path().filename().string().substr(0, 6), "1.0.0+");
  const fs::path installed = fs::directory_iterator(p.store_root() / "a")->path();
  EXPECT_EQ(first.out, "Imported a 1.0.0 into " + installed.string() + "\n");
  // Importing identical content again succeeds and names the existing folder, so a script can
  // repeat the command without handling an error.
  const RunResult second = p.run({"import", dir.string()});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "a 1.0.0 is already in the store (" + installed.string() + ")\n");
  EXPECT_TRUE(fs::exists(installed / "bin" / "a.dll"));
}

TEST(PluginImport, ReleaseBoundToABuiltInAdapter) {
  PluginCommand p;
  const fs::path release = p.home / "release";
  // This release has no kelm-plugin.toml, which a plain import refuses. With --adapter the import
  // succeeds and the installed copy does have a manifest.
  write_files(release, {{"plugins/eu4_unicode_patch.dll", kelm::testing::pe_image()},
                        {"plugins/eu4_unicode_patch/config.ini", bytes_of("[search]\n")},
                        {"version.dll", kelm::testing::pe_image()}});
  const RunResult r = p.run({"import", release.string(), "--adapter", std::string(kUnicodeId)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Imported " + std::string(kUnicodeId) + " 0.1.14 into ")) << r.out;
  const fs::path installed = fs::directory_iterator(p.store_root() / kUnicodeId)->path();
  EXPECT_TRUE(fs::exists(installed / "kelm-plugin.toml"));
  EXPECT_FALSE(fs::exists(installed / "version.dll"));  // the release's own loader stays behind
  // The installed copy shadows the built-in one: listed once.
  const RunResult list = p.run({"list"});
  EXPECT_EQ(list.out, std::string(kMenuId) + "  (0.1.4-experimental)\n" + std::string(kUnicodeId) + "  (0.1.14)\n");
  EXPECT_EQ(list.err, "");
}

// ---- enable and disable ----------------------------------------------------------------------

TEST(PluginToggle, ChoicesFollowTheInstalledVersions) {
  // One run of enable or disable. For a failure the test compares the bytes of the selections file
  // with those before the run, and does not read the member after.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, Choice>> before;  // in playset "default"
    std::vector<std::string> args;
    std::string out_or_err;                             // "error: ..." for a failure
    std::map<std::string, Choice> after;                // playset "default"; unchanged on failure
    bool locks = true;                                  // reaches the selections update
  };
  const Choice config_x{v("3.0.0"), true, {{"x", 1}}};
  // Version 2.0.0 is installed twice and so never qualifies. With 1.0.0 and 1.1.0 left, enable
  // keeps a pin on 1.0.0 but moves one on 0.9.0 or 2.0.0 to 1.1.0, and the plug-in's config moves
  // with it. Disable differs in one way: it accepts an existing choice whose plug-in is no longer
  // installed and keeps its pin. An explicit version replaces the pin, but has to be installed
  // exactly once.
  const std::vector<Case> cases = {
      {"pin kept", {{"a", {v("1.0.0"), false, {}}}}, {"enable", "a"},
       "Enabled a 1.0.0 for playset 'default'", {{"a", {v("1.0.0"), true, {}}}}},
      {"pin moved past the ambiguous version", {{"a", {v("0.9.0"), false, {{"k", "v"}}}}}, {"enable", "a"},
       "Enabled a 1.1.0 for playset 'default'", {{"a", {v("1.1.0"), true, {{"k", "v"}}}}}},
      {"pin on the ambiguous version moves", {{"a", {v("2.0.0"), true, {}}}}, {"enable", "a"},
       "Enabled a 1.1.0 for playset 'default'", {{"a", {v("1.1.0"), true, {}}}}},
      {"new choice", {}, {"enable", "a"}, "Enabled a 1.1.0 for playset 'default'", {{"a", {v("1.1.0"), true, {}}}}},
      {"new choice at a version", {}, {"enable", "a", "--version", "1.0.0"},
       "Enabled a 1.0.0 for playset 'default'", {{"a", {v("1.0.0"), true, {}}}}},
      {"disable keeps an uninstalled plug-in's pin and config", {{"gone", config_x}}, {"disable", "gone"},
       "Disabled gone 3.0.0 for playset 'default'", {{"gone", {v("3.0.0"), false, {{"x", 1}}}}}},
      {"disable of an unlisted plug-in adds it", {}, {"disable", "a"},
       "Disabled a 1.1.0 for playset 'default'", {{"a", {v("1.1.0"), false, {}}}}},
      {"disable of an unlisted uninstalled plug-in", {}, {"disable", "gone"},
       "error: no plugin with id gone is installed", {}},
      {"disable with a version re-pins", {{"a", {v("1.1.0"), true, {}}}}, {"disable", "a", "--version", "1.0.0"},
       "Disabled a 1.0.0 for playset 'default'", {{"a", {v("1.0.0"), false, {}}}}},
      {"version not installed", {{"a", {v("1.0.0"), true, {}}}}, {"enable", "a", "--version", "3.0.0"},
       "error: a 3.0.0 is not installed", {{"a", {v("1.0.0"), true, {}}}}},
      {"ambiguous version counts as not installed", {}, {"enable", "a", "--version", "2.0.0"},
       "error: a 2.0.0 is not installed", {}},
      {"enable of an uninstalled plug-in", {{"gone", config_x}}, {"enable", "gone"},
       "error: no plugin with id gone is installed", {{"gone", config_x}}},
      {"a version that is no version", {}, {"enable", "a", "--version", "one"}, "error: ", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sandbox for each case, so neither choices nor a lock file carry over from the case
    // before.
    PluginCommand p;
    p.install(package_files("a", "1.0.0"));
    p.install(package_files("a", "1.1.0"));
    p.install(package_files("a", "2.0.0", "entry", "one"));
    p.install(package_files("a", "2.0.0", "entry", "two"));
    // A second playset that no command names; it must come through every successful change intact.
    // It also ensures that the selections file exists before the run, even for cases with no
    // choices of their own.
    p.select("kept", "a", Choice{v("1.0.0"), true, {{"y", true}}});
    for (const auto& [id, choice] : c.before) p.select("default", id, choice);
    const std::string before = slurp(p.selections_file());

    const RunResult r = p.run(c.args);
    if (c.out_or_err.starts_with("error: ")) {
      EXPECT_EQ(r.status, 1);
      // Only the start is compared, because the case with an unparsable version leaves the rest of
      // the message open.
      EXPECT_TRUE(r.err.starts_with(c.out_or_err)) << r.err;
      EXPECT_EQ(slurp(p.selections_file()), before);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.out_or_err + "\n");
      EXPECT_EQ(p.playset().plugins, c.after);
      EXPECT_EQ(p.playset("kept").plugins, (std::map<std::string, Choice>{{"a", {v("1.0.0"), true, {{"y", true}}}}}));
    }
    // Created on every run, failed or not, and left in place.
    EXPECT_EQ(fs::exists(p.selections_file().string() + ".lock"), c.locks);
  }
}

TEST(PluginToggle, NewPlaysetAndFirstRunWithoutAnyFile) {
  PluginCommand p;
  p.install(package_files("a", "1.0.0"));
  const RunResult first = p.run({"enable", "a", "--playset", "mine"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Enabled a 1.0.0 for playset 'mine'\n");
  EXPECT_EQ(p.playset("mine").plugins, (std::map<std::string, Choice>{{"a", {v("1.0.0"), true, {}}}}));
  EXPECT_TRUE(p.playset("default").plugins.empty());
  // Only "mine" was written: a playset that was merely asked for reads as empty and is not added
  // to the file.
  EXPECT_EQ(Selections::load(p.selections_file())->playsets.size(), 1u);
}

// Each run reads the selections file, adds one id and writes the whole file back. Without a lock
// around all of that, two runs could start from the same contents and the later save would drop
// the other's choice.
TEST(PluginToggle, ConcurrentRunsKeepEveryChange) {
  PluginCommand p;
  p.install(package_files("a", "1.0.0"));
  p.install(package_files("b", "1.0.0"));
  // The two adapters are not installed in the store, so this also shows that built-in plug-ins can
  // be enabled without an import.
  const std::vector<std::string> ids = {"a", "b", std::string(kUnicodeId), std::string(kMenuId)};
  std::vector<std::future<RunResult>> runs;
  // launch::async is needed: under the default policy the calls may be deferred until get, which
  // would run them one after another and test nothing. The id is captured by value, while p
  // outlives the futures because it is declared first.
  for (const std::string& id : ids)
    runs.push_back(std::async(std::launch::async, [&p, id] { return p.run({"enable", id}); }));
  for (auto& run : runs) {
    const RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const PlaysetSelections choices = p.playset();
  for (const std::string& id : ids) EXPECT_TRUE(choices.plugins.contains(id)) << id;
}

// ---- plan ------------------------------------------------------------------------------------

TEST(PluginPlan, EmptySelectionIsLaunchable) {
  PluginCommand p;
  const RunResult r = p.plan();
  EXPECT_EQ(r.status, 0) << r.err;
  // With nothing selected the text has no load order section at all, and an empty plan still
  // counts as launchable.
  EXPECT_EQ(r.out, "Playset 'default' on EU4 1.37.5: launchable\n");
  const RunResult json = p.plan({"--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, R"({
  "errors": [],
  "game_version": "1.37.5",
  "launchable": true,
  "order": [],
  "playset": "default",
  "warnings": []
}
)");
}

TEST(PluginPlan, LaunchablePairInTextAndJson) {
  PluginCommand p;
  // The later phase is given to a, the id that sorts first, so b before a in the result shows that
  // phase decides the order ahead of the id.
  p.install(package_files("a", "1.0.0", "deferred"));
  p.install(package_files("b", "2.0.0"));
  p.select("default", "a", Choice{v("1.0.0"), true, {}});
  p.select("default", "b", Choice{v("2.0.0"), true, {}});
  // c is not installed either. Were it enabled, the plan would fail as in the missing version test
  // below.
  p.select("default", "c", Choice{v("1.0.0"), false, {}});  // disabled: no part of the plan
  const RunResult r = p.plan();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Playset 'default' on EU4 1.37.5: launchable\nLoad order:\n"
                   "  1. b 2.0.0 (Entry)\n  2. a 1.0.0 (Deferred)\n");
  const RunResult json = p.plan({"--format", "json"});
  EXPECT_EQ(json.status, 0);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["order"], nlohmann::json::parse(R"([{"id":"b","phase":"entry","version":"2.0.0"},
                                                         {"id":"a","phase":"deferred","version":"1.0.0"}])"));
  // Comparing parsed documents ignores key order and indentation, so the printed text is checked
  // as well.
  EXPECT_NE(json.out.find("{\n      \"id\": \"b\",\n      \"phase\": \"entry\",\n      \"version\": \"2.0.0\"\n    }"),
            std::string::npos)
      << json.out;
}

TEST(PluginPlan, ProcessAttachIsNotDeployable) {
  PluginCommand p;
  p.install(package_files("early", "1.0.0", "process_attach"));
  p.select("default", "early", Choice{v("1.0.0"), true, {}});
  const RunResult r = p.plan();
  // A plan that cannot be launched exits with 1, yet the plug-in still appears in the load order,
  // and the problem is printed on stdout as part of the plan. Stderr stays empty.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Playset 'default' on EU4 1.37.5: not launchable\nLoad order:\n  1. early 1.0.0 (ProcessAttach)\n"
                   "error: deployment cannot be used: early: process_attach is not verified by this host\n");
  EXPECT_EQ(r.err, "");
  const RunResult json = p.plan({"--format", "json"});
  EXPECT_EQ(json.status, 1);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["launchable"], false);
  // The JSON keeps each problem's record form, exact for tools.
  EXPECT_EQ(document["errors"],
            nlohmann::json::array(
                {R"(Incompatible { id: "deployment", reason: "early: process_attach is not verified by this host" })"}));
  // The phase is written without an underscore here, unlike process_attach in the manifest and in
  // the messages.
  EXPECT_EQ(document["order"][0]["phase"], "processattach");
}

TEST(PluginPlan, MissingVersionReportsThePlannerAndTheDeployment) {
  PluginCommand p;
  // The choice is made without installing anything, so the planner and the deployment step each
  // report the missing package and no load order is printed.
  p.select("default", "a", Choice{v("1.2.0"), true, {}});
  const RunResult r = p.plan();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Playset 'default' on EU4 1.37.5: not launchable\n"
                   "error: a 1.2.0 is not installed\n"
                   "error: deployment cannot be used: a 1.2.0: expected one installed artifact, found 0 (import the "
                   "selected release or remove ambiguity)\n");
}

TEST(PluginPlan, GameRefusals) {
  PluginCommand p;
  const fs::path no_version = p.home / "bare-game";
  fs::create_directories(no_version);
  const fs::path odd_version = p.home / "odd-game";
  p.home.write("odd-game/launcher-settings.json", R"({"rawVersion": "one.two"})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"plan"}, "could not locate the EU4 install; pass --game-path"},
      {{"plan", "--game-path", no_version.string()}, "could not detect the EU4 version from the install"},
      {{"plan", "--game-path", odd_version.string()}, "could not parse game version 'one.two'"},
  };
  for (const Case& c : cases) {
    // Uses run and not plan, since plan would add the fixture game's path. In contrast to an
    // unlaunchable plan, a game that cannot be determined is an error on stderr with nothing on
    // stdout.
    const RunResult r = p.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// ---- launch and status -----------------------------------------------------------------------

TEST(PluginLaunch, RefusedOnThisPlatform) {
  PluginCommand p;
  // The vector type is spelled out because a range-for over a braced list can only deduce its
  // element type from typed elements. The second form shows that options and arguments after -- do
  // not change the refusal.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"launch"},
        std::vector<std::string>{"launch", "--playset", "x", "--prepare-only", "--", "-debug"}}) {
    const RunResult r = p.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: plugin launch requires Windows x64\n");
    EXPECT_EQ(r.out, "");
  }
}

// A runtime as the host prepares it on Windows, below a folder named "C:" of the working
// directory so that the plan's Windows paths resolve here.
struct Runtime {
  TempDir cwd;
  fs::path layer() const { return cwd / "C:" / "rt"; }

  Runtime() {
    cwd.write("C:/rt/kelm-runtime", "1\n");
    nlohmann::ordered_json plugins = nlohmann::ordered_json::array();
    // The plan lists the plug-ins as b, a, c, while status is expected to print a, b, c, so its
    // order cannot simply be that of the plan.
    for (const char* id : {"b", "a", "c"}) {
      plugins.push_back({{"id", id}, {"version", "1.0.0"}, {"kind", "native"}, {"phase", "entry"},
                         {"path", std::string("C:\\p\\") + id + ".dll"}, {"sha256", std::string(64, 'a')},
                         {"config_json", "{}"}, {"dirs", nlohmann::ordered_json::object()}, {"abi_major", 1}});
    }
    const nlohmann::ordered_json plan = {{"format", 1},
                                         {"run_id", "r1"},
                                         {"game_version", "1.37.5"},
                                         {"events", "C:/rt/kelm-host/events.jsonl"},
                                         {"plugins", plugins}};
    cwd.write("C:/rt/kelm-host/plan.json", plan.dump());
    std::string events;
    // Appends one event per line. The extra members are merged into the common ones, so the first
    // call writes run_id, event, plugin_id and state, in that order.
    const auto record = [&](nlohmann::ordered_json extra) {
      nlohmann::ordered_json line = {{"run_id", "r1"}, {"event", "state"}};
      line.update(extra);
      events += line.dump() + "\n";
    };
    record({{"plugin_id", "a"}, {"state", "active"}});
    record({{"plugin_id", "b"}, {"state", "refused"}, {"reason", "wrong game"}});
    // An event without a state: status must show the plug-in as unknown and still print the
    // reason.
    record({{"plugin_id", "c"}, {"reason", "no state"}});
    cwd.write("C:/rt/kelm-host/events.jsonl", events);
  }
};

TEST(PluginStatus, StatesOfAPreparedRuntime) {
  PluginCommand p;
  const Runtime runtime;
  // C:/rt is a relative path on this platform, and so is the events path inside the plan. Both
  // resolve only if the binary runs in the fixture's folder.
  const RunResult text = p.run({"status", "--run-dir", "C:/rt"}, runtime.cwd.path());
  // A refused plug-in is a state to report, not a failure of the command, so the exit status is 0.
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "a: active\nb: refused (wrong game)\nc: unknown (no state)\n");
  const RunResult json = p.run({"status", "--run-dir", "C:/rt", "--format", "json"}, runtime.cwd.path());
  ASSERT_EQ(json.status, 0) << json.err;
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["run_id"], "r1");
  // The whole record of the plug-in's last state event, members in byte order.
  EXPECT_EQ(document["plugins"]["b"],
            nlohmann::json::parse(R"({"event":"state","plugin_id":"b","reason":"wrong game","run_id":"r1","state":"refused"})"));
  EXPECT_NE(json.out.find(R"("a": {
      "event": "state",
      "plugin_id": "a",
      "run_id": "r1",
      "state": "active"
    })"), std::string::npos) << json.out;
  // The order is a before b although the plan starts with b, and "plugins" comes before "run_id",
  // again in byte order.
  EXPECT_TRUE(json.out.starts_with("{\n  \"plugins\": {\n    \"a\": {\n")) << json.out;
}

TEST(PluginStatus, MissingRuntimeIsAnError) {
  PluginCommand p;
  const RunResult r = p.run({"status", "--run-dir", (p.home / "nowhere").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
