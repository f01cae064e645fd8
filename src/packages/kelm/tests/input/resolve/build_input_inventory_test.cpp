/*
 * Checks how build_input_inventory turns a resolved input and the game base into a list of
 * contributors for each game path. A test fills an Inventory fixture with mods on disk, may add a
 * game base through with_game_base, and calls build(), which gives the inventory or the error that
 * stops the stage. The assertions then read precedence, merge base flags, snapshots and descriptor
 * results. Snapshots outlive one build in process-wide state and in a cache directory, so the
 * fixture moves the cache below its own temporary directory and clears the process state before
 * and after each test.
 */
#include "kelm/input/resolve/build_input_inventory.h"

#include <gtest/gtest.h>

#include <map>

#include "kelm/input/mod_snapshot/process_map.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "input/resolve/fake_base_game_data.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::input::resolve {
namespace {

namespace fs = std::filesystem;
namespace base_snapshot = game::eu4::base::snapshot;
using Files = std::map<std::string, std::string>;

// A script that parses without error, as the parse_ok check on events/a.txt shows. It is filler
// for tests that care about paths and not about content.
constexpr std::string_view kScript = "namespace = x\n";

// A cache root, a game root and mod directories under one temporary directory, the resolved
// input over the mods added, and the fake game data; progress lines are swallowed.
class Inventory {
 public:
  Inventory() {
    env_.set("KELM_CACHE_ROOT", (dir_ / "cache").string());
    // Tests reuse labels such as "a", and so keys such as "aa". A snapshot still held by the
    // process from an earlier test could otherwise answer for a mod with different files.
    mod_snapshot::reset_mod_snapshots_for_tests();
    previous_sink_ = mod_snapshot::set_progress_line_sink([](std::string_view) {});
    fs::create_directories(game_root());
    input.source_path = dir_ / "kelm.toml";
    base.root = game_root();
  }
  // The body runs before the members are destroyed, and those go in reverse order of declaration,
  // so env_ is gone before the directory in dir_ is.
  ~Inventory() {
    mod_snapshot::set_progress_line_sink(std::move(previous_sink_));
    mod_snapshot::reset_mod_snapshots_for_tests();
  }

  fs::path game_root() const { return dir_ / "game"; }

  // A mod at "mods/<label>" with `files` and a readable descriptor; its snapshot key is the
  // label repeated when `keyed`.
  ResolvedMod& add_mod(const std::string& label, const Files& files, bool keyed = false) {
    ResolvedMod mod;
    mod.steam_id_text = label;
    mod.root = dir_ / "mods" / label;
    mod.descriptor_path = *mod.root / "descriptor.mod";
    dir_.write("mods/" + label + "/descriptor.mod", "name = \"" + label + "\"\n");
    for (const auto& [path, text] : files) dir_.write("mods/" + label + "/" + path, text);
    input.mods.push_back(std::move(mod));
    // One key slot is pushed for each mod, empty when not keyed, so that index i means the same
    // mod in both vectors. A keyed mod "a" gets the key "aa".
    input.workshop_snapshot_keys.push_back(keyed ? std::optional(label + label) : std::nullopt);
    // The reference points into input.mods, so the next add_mod can invalidate it when the vector
    // grows.
    return input.mods.back();
  }

  // The game base resolved with an installed snapshot listing `paths` (a flag per path where
  // one is given) and `files` present in the game installation.
  void with_game_base(const std::vector<std::string>& paths, const std::map<std::string, bool>& parse_ok = {},
                      const Files& files = {}) {
    // The root, the version and the snapshot identity together make the game base count as
    // resolved; tests take one of them away again to reach the other outcomes.
    input.game_root = game_root();
    input.game_version = "1.37.5";
    // The identity is read without a check, so base.installed must still hold a value when this is
    // called.
    input.base_snapshot = *base.installed;
    auto snapshot = std::make_shared<base_snapshot::BaseAnalysisSnapshot>();
    snapshot->inventory_paths = paths;
    // Only flagged paths get a document. A path that is in the inventory without one ends up with
    // no parse_ok value at all, which differs from false.
    for (const auto& [path, ok] : parse_ok) snapshot->documents.push_back({path, {}, ok});
    base.loaded = snapshot;
    for (const auto& [path, text] : files) dir_.write("game/" + path, text);
  }

  // Being const, this leaves input as it was, so a test can change one field and build again.
  std::expected<InputInventory, InputResolveError> build() const { return build_input_inventory(input, base); }

  const kelm::testing::TempDir& dir() const { return dir_; }

  ResolvedInput input;
  testing::FakeBaseGameData base;

 private:
  kelm::testing::TempDir dir_;
  kelm::testing::ScopedEnv env_;
  mod_snapshot::ProgressLineSink previous_sink_;
};

// The part of a contributor that decides merge order, cut down so that a whole list can be
// compared at once with the defaulted equality.
struct Entry {
  std::string contributor;
  std::uint64_t precedence = 0;
  bool merge_base = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The order of contributors is kept, since it is part of what the tests check. A path without
// contributors makes at() throw, which fails the test.
std::vector<Entry> entries(const InputInventory& inventory, const std::string& path) {
  std::vector<Entry> out;
  for (const auto& e : inventory.documents.at(path)) out.push_back({e.contributor, e.precedence, e.is_merge_base});
  return out;
}

std::vector<std::string> paths_of(const InputInventory& inventory) {
  std::vector<std::string> out;
  for (const auto& [path, _] : inventory.documents) out.push_back(path);
  return out;
}

// GoogleTest finds this through the namespace of Entry and uses it in failure messages. The entry
// {"c", 0, true} prints as c@0*, the star marking a merge base.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.contributor << "@" << e.precedence << (e.merge_base ? "*" : ""); }

// Each case leaves out one part of the game base, and either gap is enough for the build to go on
// without a base and without an error. The first mod then takes precedence 0, which the base game
// would otherwise hold.
TEST(BuildInputInventory, WithoutBaseSnapshotModsAreNumberedFromZero) {
  const struct {
    const char* name;
    bool game_root;
    bool version;
  } cases[] = {{"game base not resolved", false, true}, {"no game version", true, false}};
  for (const auto& c : cases) {
    Inventory t;
    // The second file has one closing brace too many. It must stay in the inventory with parse_ok
    // false and not fail the build.
    t.add_mod("a", {{"events/a.txt", std::string(kScript)}, {"events/broken.txt", "a = { b = 1 } } c = 1\n"}}, true);
    t.add_mod("gone", {});
    t.input.mods.back().root.reset();
    t.add_mod("b", {{"events/b.txt", std::string(kScript)}});
    t.input.workshop_snapshot_keys.resize(1);  // shorter than the mods: the later ones have no key
    if (c.game_root) t.input.game_root = t.game_root();
    if (c.version) t.input.game_version = "1.37.5";
    // The identity is present in both cases, so its absence cannot be the reason why no base is
    // loaded.
    t.input.base_snapshot = *t.base.installed;

    auto inventory = t.build();
    ASSERT_TRUE(inventory) << c.name << ": " << inventory.error().display();
    EXPECT_FALSE(inventory->base_snapshot) << c.name;
    // The fake records each load it is asked for, so an empty last_load proves that the loader was
    // not called.
    EXPECT_FALSE(t.base.last_load) << c.name;
    EXPECT_EQ(paths_of(*inventory), (std::vector<std::string>{"events/a.txt", "events/b.txt", "events/broken.txt"}));
    EXPECT_EQ(entries(*inventory, "events/a.txt"), (std::vector<Entry>{{"a", 0}}));
    EXPECT_EQ(entries(*inventory, "events/b.txt"), (std::vector<Entry>{{"b", 1}})) << "a mod without root takes no number";

    // Snapshots stay parallel to the mods: the mod without a root keeps an empty slot at index 1,
    // although it takes no precedence number.
    ASSERT_EQ(inventory->mod_snapshots.size(), 3u);
    EXPECT_FALSE(inventory->mod_snapshots[1]);
    EXPECT_EQ(inventory->mod_snapshots[0]->snapshot_key, "aa");
    EXPECT_EQ(inventory->mod_snapshots[2]->snapshot_key, std::nullopt);
    const auto& a = inventory->documents.at("events/a.txt")[0];
    EXPECT_EQ(a.snapshot_key, "aa");
    EXPECT_EQ(a.root, t.dir() / "mods/a");
    EXPECT_EQ(a.parse_ok, true);
    // The syntax-tree store reads the file at the path below the contributor's root.
    const inventory::ContributorFile file = contributor_file(a);
    EXPECT_EQ(file.mod_id, "a");
    EXPECT_EQ(file.game_path, "events/a.txt");
    EXPECT_EQ(file.location, t.dir() / "mods/a/events/a.txt");
    EXPECT_EQ(file.parse_status_hint, true);
    EXPECT_EQ(inventory->documents.at("events/broken.txt")[0].parse_ok, false);
    EXPECT_EQ(inventory->mods[0].inventory_paths, inventory->mod_snapshots[0]->inventory_paths);
    EXPECT_EQ(inventory->mods[0].descriptor->name, "a");
    EXPECT_FALSE(inventory->retained_document_paths);
    EXPECT_TRUE(inventory->missing_base_paths.empty());
  }
}

// Once the game base counts as resolved, a missing identity or a failed load is an error and not a
// silent fallback to mods only. The exact flag must reach the loader unchanged.
TEST(BuildInputInventory, BaseSnapshotOfTheResolvedGameBase) {
  const struct {
    const char* name;
    bool identity;
    std::optional<std::string> load_failure;
    bool exact;
    std::optional<std::string> error;
  } cases[] = {
      {"installed snapshot", true, std::nullopt, false, std::nullopt},
      {"exact lease", true, std::nullopt, true, std::nullopt},
      {"no installed identity", false, std::nullopt, false,
       "missing installed base data for eu4 1.37.5; run `kelm data install eu4 --game-version auto` or `kelm data "
       "build eu4 --from-game-path {root} --game-version auto --install`, or use --no-game-base"},
      {"load fails", true, "base data snapshot SHA256 verification failed", false,
       "base data snapshot SHA256 verification failed"},
  };
  for (const auto& c : cases) {
    Inventory t;
    t.add_mod("a", {{"events/a.txt", std::string(kScript)}});
    // The three paths cover a file shared with the mod, a base file that failed to parse, and a
    // base file with no recorded parse result.
    t.with_game_base({"events/a.txt", "events/base.txt", "events/unflagged.txt"},
                     {{"events/a.txt", true}, {"events/base.txt", false}});
    if (!c.identity) t.input.base_snapshot.reset();
    t.input.exact_base_lease = c.exact;
    t.base.load_failure = c.load_failure;

    auto inventory = t.build();
    if (c.error) {
      ASSERT_FALSE(inventory) << c.name;
      std::string expected = *c.error;
      // The game root lies in a temporary directory, so its path is known only now; 6 is the
      // length of the placeholder.
      if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, t.game_root().string());
      EXPECT_EQ(inventory.error(), InputResolveError::io(t.input.source_path, expected)) << c.name;
      continue;
    }
    ASSERT_TRUE(inventory) << c.name << ": " << inventory.error().display();
    ASSERT_TRUE(t.base.last_load);
    EXPECT_EQ(t.base.last_load->second, c.exact) << c.name;
    EXPECT_EQ(inventory->base_snapshot, t.base.loaded);
    // The base game holds precedence 0 and moves the first mod to 1. With the base providing the
    // file, no mod copy is flagged as merge base.
    EXPECT_EQ(entries(*inventory, "events/a.txt"), (std::vector<Entry>{{"__game__eu4", 0}, {"a", 1}}));
    const auto& base = inventory->documents.at("events/base.txt")[0];
    EXPECT_TRUE(base.is_base_game);
    EXPECT_EQ(base.root, t.game_root());
    EXPECT_EQ(base.snapshot_key, std::nullopt);
    EXPECT_EQ(base.parse_ok, false);
    EXPECT_EQ(inventory->documents.at("events/unflagged.txt")[0].parse_ok, std::nullopt);
  }
}

// When at least two mods provide a path that the base snapshot lacks, the first mod's copy is also
// entered as merge base. For some kinds of path the game installation is looked at first, because
// a file there means the snapshot is incomplete and the merge would start from the wrong text.
TEST(BuildInputInventory, MergeBasesOfPathsTheBaseGameLacks) {
  const std::string path = "events/new.txt";
  const struct {
    const char* name;
    bool game_base;
    std::string path;
    Files game_files;
    int mods;
    bool in_base_snapshot;
    std::optional<std::string> error;  // the message; the error's path is the game file
    bool missing;
  } cases[] = {
      {"semantic family, game lacks the file", true, path, {}, 2, false, std::nullopt, true},
      {"semantic family, game has the file", true, path, {{path, "x = 1\n"}}, 2, false,
       "installed base snapshot omits the existing semantic merge base events/new.txt; rebuild and reinstall base "
       "data before merging",
       false},
      {"game file cannot be looked at", true, path, {{"events", "not a directory"}}, 2, false,
       "failed to verify whether semantic merge base events/new.txt exists: Not a directory (os error 20)", false},
      {"definition module, game has the file", true, "common/governments/new.txt",
       {{"common/governments/new.txt", "x = 1\n"}}, 2, false, std::nullopt, false},
      {"not a script, game has the file", true, "localisation/new_l_english.yml",
       {{"localisation/new_l_english.yml", "l_english:\n"}}, 2, false, std::nullopt, false},
      {"without base snapshot nothing is checked", false, path, {{path, "x = 1\n"}}, 2, false, std::nullopt, false},
      {"one mod only", true, path, {{path, "x = 1\n"}}, 1, false, std::nullopt, false},
      {"base game and three mods", true, path, {{path, "x = 1\n"}}, 3, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    Inventory t;
    // Labels run backwards, c, b, a, so that list order and alphabetical order differ and
    // precedence can be seen to follow the list.
    for (int i = 0; i < c.mods; ++i) t.add_mod(std::string(1, static_cast<char>('c' - i)), {{c.path, std::string(kScript)}});
    if (c.game_base) t.with_game_base(c.in_base_snapshot ? std::vector{c.path} : std::vector<std::string>{}, {}, c.game_files);

    auto inventory = t.build();
    if (c.error) {
      ASSERT_FALSE(inventory) << c.name;
      // The error names the file in the game installation, while a missing identity is reported
      // against the project's source path.
      const fs::path game_file = t.game_root() / c.path;
      EXPECT_EQ(inventory.error(), InputResolveError::io(game_file, *c.error)) << c.name;
      continue;
    }
    ASSERT_TRUE(inventory) << c.name << ": " << inventory.error().display();
    EXPECT_EQ(inventory->missing_base_paths, c.missing ? std::set<std::string>{c.path} : std::set<std::string>{}) << c.name;
    // For two mods over a game base this gives c@0*, c@1, b@2; without a game base it gives c@0*,
    // c@0, b@1. The merge base has precedence 0 in both.
    const std::uint64_t first = c.game_base ? 1 : 0;
    std::vector<Entry> expected;
    if (c.in_base_snapshot) expected.push_back({"__game__eu4", 0});
    else if (c.mods >= 2) expected.push_back({"c", 0, true});  // the earliest mod's copy
    for (int i = 0; i < c.mods; ++i) expected.push_back({std::string(1, static_cast<char>('c' - i)), first + i});
    EXPECT_EQ(entries(*inventory, c.path), expected) << c.name;
  }
}

// A replace_path that leaves the game root stops the build, whereas an unreadable or missing
// descriptor is only noted on its mod, which then has no descriptor value.
TEST(BuildInputInventory, DescriptorProblems) {
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: no descriptor file
    std::optional<std::string> error;
    std::optional<std::string> descriptor_error;
  } cases[] = {
      {"bad replace_path stops", "name = \"M\"\nreplace_path = \"common/../events\"\n",
       "mod a descriptor {path}: replace_path \"common/../events\" is not a directory under the game root: it has a "
       "`..` component",
       std::nullopt},
      {"syntax error is recorded", "name = \"a\"\nname = \"b\"\n", std::nullopt, "{path}: duplicate field `name`"},
      {"missing file is recorded", std::nullopt, std::nullopt, "{path} does not exist"},
  };
  // Replaces the first placeholder only, which is enough because no text in the table has more
  // than one.
  const auto fill = [](std::string text, const fs::path& path) {
    if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path.string());
    return text;
  };
  for (const auto& c : cases) {
    Inventory t;
    const fs::path descriptor = t.add_mod("a", {}).descriptor_path.value();
    if (c.text) t.dir().write("mods/a/descriptor.mod", *c.text);
    else fs::remove(descriptor);

    auto inventory = t.build();
    if (c.error) {
      ASSERT_FALSE(inventory) << c.name;
      EXPECT_EQ(inventory.error(), InputResolveError::io(descriptor, fill(*c.error, descriptor))) << c.name;
      continue;
    }
    ASSERT_TRUE(inventory) << c.name << ": " << inventory.error().display();
    EXPECT_FALSE(inventory->mods[0].descriptor) << c.name;
    EXPECT_EQ(inventory->mods[0].descriptor_error, fill(*c.descriptor_error, descriptor)) << c.name;
  }
}

TEST(BuildInputInventory, DescriptorReadAgainReplacesWhatTheModCarried) {
  Inventory t;
  ResolvedMod& mod = t.add_mod("a", {});
  // An error from an earlier read must not survive a read that succeeds.
  mod.descriptor_error = "stale";
  auto inventory = t.build();
  ASSERT_TRUE(inventory) << inventory.error().display();
  EXPECT_EQ(inventory->mods[0].descriptor_error, std::nullopt);
  EXPECT_EQ(inventory->mods[0].descriptor->name, "a");
}

TEST(BuildInputInventory, ASnapshotThatCannotBeLoadedStopsTheStage) {
  Inventory t;
  t.add_mod("a", {{"events/a:b.txt", std::string(kScript)}});  // a name no game path can hold
  auto inventory = t.build();
  ASSERT_FALSE(inventory);
  // The error points at the mod's root and not at the file with the bad name.
  EXPECT_EQ(inventory.error().path, t.dir() / "mods/a");
  EXPECT_TRUE(inventory.error().message.starts_with("failed to load semantic snapshot for a: ")) << inventory.error().message;
}

// Narrowing to retained paths must rebuild a mod only if it loses documents. The first build puts
// both snapshots on disk, and the reset then drops the copies in the process, so from_disk_cache
// can tell a reloaded snapshot from a rebuilt one.
TEST(BuildInputInventory, RetainedPathsRebuildOnlyModsThatLostDocuments) {
  Inventory t;
  t.add_mod("a", {{"common/governments/a.txt", "a_gov = {}\n"}, {"events/a.txt", std::string(kScript)}}, true);
  t.add_mod("b", {{"common/governments/b.txt", "b_gov = {}\n"}}, true);
  ASSERT_TRUE(t.build());  // stores both snapshots
  mod_snapshot::reset_mod_snapshots_for_tests();

  // Without engine rules the retained path ties together the files of its definition module.
  t.input.retained_semantic_paths = std::set<std::string>{"common/governments/zz.txt"};
  auto inventory = t.build();
  ASSERT_TRUE(inventory) << inventory.error().display();
  // The retained zz.txt exists in neither mod. It only selects its module, so it is absent from
  // the result.
  const std::set<std::string> closure = {"common/governments/a.txt", "common/governments/b.txt"};
  EXPECT_EQ(inventory->retained_document_paths, closure);
  EXPECT_EQ(paths_of(*inventory), std::vector<std::string>(closure.begin(), closure.end()));
  const auto& a = *inventory->mod_snapshots[0];
  const auto& b = *inventory->mod_snapshots[1];
  EXPECT_FALSE(a.from_disk_cache) << "a lost events/a.txt and was parsed again";
  EXPECT_EQ(a.document_count, 1u);
  // The key stays the same although the rebuilt snapshot holds one document instead of two.
  EXPECT_EQ(a.snapshot_key, "aa");
  EXPECT_EQ(a.inventory_paths, inventory->mods[0].inventory_paths);
  EXPECT_TRUE(b.from_disk_cache) << "b kept its snapshot";

  // An empty set retains nothing: every mod is emptied and rebuilt with no documents.
  t.input.retained_semantic_paths = std::set<std::string>{};
  inventory = t.build();
  ASSERT_TRUE(inventory) << inventory.error().display();
  EXPECT_EQ(inventory->retained_document_paths, std::set<std::string>{});
  EXPECT_TRUE(inventory->documents.empty());
  for (const auto& snapshot : inventory->mod_snapshots) {
    EXPECT_EQ(snapshot->document_count, 0u);
    EXPECT_FALSE(snapshot->from_disk_cache);
  }
  for (const auto& mod : inventory->mods) EXPECT_TRUE(mod.inventory_paths.empty());
}

TEST(BuildInputInventory, RetainedPathsNarrowTheBaseGameToo) {
  Inventory t;
  t.add_mod("a", {{"common/ideas/a.txt", "a_ideas = {}\n"}, {"events/a.txt", std::string(kScript)}});
  t.with_game_base({"common/ideas/00_basic_ideas.txt", "events/base.txt"});
  t.input.retained_semantic_paths = std::set<std::string>{"common/ideas/zz.txt"};
  auto inventory = t.build();
  ASSERT_TRUE(inventory) << inventory.error().display();
  EXPECT_EQ(paths_of(*inventory), (std::vector<std::string>{"common/ideas/00_basic_ideas.txt", "common/ideas/a.txt"}));
  // The base game keeps precedence 0 even for a path it does not provide, so the mod stays at 1.
  EXPECT_EQ(entries(*inventory, "common/ideas/a.txt"), (std::vector<Entry>{{"a", 1}}));
}

}  // namespace
}  // namespace kelm::input::resolve
