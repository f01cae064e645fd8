/*
 * Checks where a mod snapshot comes from: the process-wide map, the disk cache or a fresh build.
 * The fixture writes a small mod, loads it through load_or_build_mod_snapshot and reads the
 * progress lines to see which route was taken. Clearing the process map between loads forces the
 * disk route, and editing the mod's files must turn a hit into a rebuild. A stored entry with a
 * repeated document has to be discarded with a warning. The last tests call the restoring and
 * counting steps directly on fixture data.
 */
#include "kelm/input/mod_snapshot/load_or_build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/version/analysis_rules_version.h"
#include "kelm/logging/log.h"
#include "kelm/input/mod_snapshot/parse_mod_documents.h"
#include "kelm/input/mod_snapshot/process_map.h"
#include "kelm/input/mod_snapshot/progress_lines.h"
#include "kelm/input/mod_snapshot/restore_mod_data.h"
#include "kelm/input/mod_snapshot/store/mod_snapshot_store.h"
#include "kelm/input/mod_snapshot/store/stored_records.h"
#include "snapshot_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::input::mod_snapshot {
namespace {

using kelm::testing::TempDir;

// The key stays the same while tests edit the mod, so a stale snapshot must be recognised by
// comparing the files, not by a changed key.
const std::string kKey(64, 'd');

// Captures the progress lines of one test, each cut down to its kind and the fields that do
// not depend on time.
class Lines {
 public:
  Lines() {
    // The sink captures this, so the object must stay where it is while installed. The sink that
    // was active before is kept for the destructor to put back.
    previous_ = set_progress_line_sink([this](std::string_view line) { lines_.emplace_back(line); });
  }
  ~Lines() { set_progress_line_sink(std::move(previous_)); }
  // Hands over the lines and leaves the list empty, so each call returns just what was printed
  // since the previous one.
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

 private:
  std::vector<std::string> lines_;
  ProgressLineSink previous_;
};

std::string field(const std::string& line, std::string_view name) {
  const std::string key = " " + std::string(name) + "=";
  const auto at = line.find(key);
  if (at == std::string::npos) return "<none>";
  const auto end = line.find_first_of(" \n", at + key.size());
  return line.substr(at + key.size(), end - at - key.size());
}

// Cuts out the word after the fixed prefix: "[merge] mod_snapshot: start mod_id=1234" gives
// "start". It also checks the prefix and the final newline, with EXPECT because ASSERT cannot be
// used in a function that returns a value.
std::string kind(const std::string& line) {
  const std::string prefix = "[merge] mod_snapshot: ";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  EXPECT_EQ(line.back(), '\n');
  return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
}

// Adds the detail that tells routes apart, giving for example "cache_hit:disk" or
// "cache_store:skipped"; other kinds stand alone.
std::vector<std::string> kinds(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(kind(line) + (kind(line) == "cache_hit" ? ":" + field(line, "source") : "") +
                                                       (kind(line) == "cache_store" ? ":" + field(line, "state") : ""));
  return out;
}

class ModSnapshotLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("KELM_CACHE_ROOT", (cache_ / "cache").string());
    // The map outlives a single test and the tests share kKey, so an entry left by another test
    // would otherwise turn a first load into a process hit.
    reset_mod_snapshots_for_tests();
    mod_.write("common/scripted_effects/effects.txt", "my_effect = {\n  add_prestige = $amount$\n}\n");
    mod_.write("events/flavor.txt", "namespace = flavor\ncountry_event = {\n  id = flavor.1\n  immediate = { my_effect = { amount = 5 } }\n}\n");
    // Begins with the three bytes of the UTF-8 byte order mark.
    mod_.write("localisation/mod_l_english.yml", "\xEF\xBB\xBFl_english:\n KEY:0 \"Text\"\n");
    // Exists in the folder but is not in the inventory list, and so is not among the three
    // documents counted below.
    mod_.write("descriptor.mod", "name = \"x\"\n");
  }
  void TearDown() override { reset_mod_snapshots_for_tests(); }

  // Lists the same three paths on every call, whatever a test has since added to or removed from
  // the folder.
  resolve::ResolvedMod mod() const {
    resolve::ResolvedMod mod = fixture::resolved_mod("1234", mod_.path());
    for (const char* path : {"common/scripted_effects/effects.txt", "events/flavor.txt", "localisation/mod_l_english.yml"})
      mod.inventory_paths.push_back(*GamePathBuf::parse(path));
    return mod;
  }

  // The outer expected tells failure from success; the inner optional is empty when there is no
  // snapshot to give, as for a mod without a root.
  std::expected<std::optional<ModSemanticSnapshot>, std::string> load(const std::optional<std::string>& key) {
    return load_or_build_mod_snapshot("eu4", mod(), file_filter::FileFilter{}, key);
  }

  // Must follow the loader's own layout: "mods" under the cache root set in SetUp, then key,
  // snapshot tag and game. Otherwise the existence and size checks would look at the wrong file.
  std::filesystem::path snapshot_file() const {
    return store::ModSnapshotStore(cache_ / "cache" / "mods")
        .snapshot_path(kKey, game::eu4::base::version::per_mod_snapshot_tag(), "eu4");
  }

  TempDir cache_;
  TempDir mod_;
  kelm::testing::ScopedEnv env_;
  Lines lines_;
};

TEST_F(ModSnapshotLoading, WithoutAKeyEveryRequestBuildsAndNothingIsWritten) {
  auto built = load(std::nullopt);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_TRUE(built->has_value());
  const auto lines = lines_.take();
  EXPECT_EQ(kinds(lines), (std::vector<std::string>{"start", "parse_done", "semantic_done", "cache_store:skipped"}));
  EXPECT_EQ(field(lines[0], "mod_id"), "1234");
  EXPECT_EQ(field(lines[1], "files"), "3");  // counted from the listing, when it is done
  EXPECT_EQ(field(lines[3], "compressed_bytes"), "0");
  EXPECT_EQ(field(lines[3], "uncompressed_bytes"), "0");
  // Without a key not even the directory is created.
  EXPECT_FALSE(std::filesystem::exists(cache_ / "cache" / "mods"));
  EXPECT_FALSE((*built)->from_disk_cache);
  EXPECT_EQ((*built)->document_count, 3u);
  EXPECT_EQ((*built)->inventory_paths.size(), 3u);
  // Every document read has an identity, localisation included.
  EXPECT_EQ((*built)->input_identity_by_path.size(), 3u);

  // A second keyless request builds again, so the first one left nothing in the process map
  // either.
  auto again = load(std::nullopt);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(kinds(lines_.take()), (std::vector<std::string>{"start", "parse_done", "semantic_done", "cache_store:skipped"}));
}

TEST_F(ModSnapshotLoading, StoredThenDiskHitThenProcessHit) {
  auto built = load(kKey);
  ASSERT_TRUE(built.has_value() && built->has_value());
  auto lines = lines_.take();
  ASSERT_EQ(kinds(lines), (std::vector<std::string>{"start", "parse_done", "semantic_done", "cache_store:stored"}));
  EXPECT_NE(field(lines[3], "compressed_bytes"), "0");
  EXPECT_EQ(field(lines[2], "documents"), "3");
  EXPECT_TRUE(std::filesystem::exists(snapshot_file()));

  // The map keeps a built snapshot as a copy and a loaded one as its archive; both give back
  // what went in.
  auto built_again = load(kKey);
  ASSERT_TRUE(built_again.has_value() && built_again->has_value());
  // The file has been stored by now as well, but the process map is asked first.
  EXPECT_EQ(kinds(lines_.take()), (std::vector<std::string>{"start", "cache_hit:process"}));
  EXPECT_EQ(**built_again, **built);

  // Empties the map and leaves the file, so the next load has to come from disk.
  reset_mod_snapshots_for_tests();
  auto disk = load(kKey);
  ASSERT_TRUE(disk.has_value() && disk->has_value());
  lines = lines_.take();
  ASSERT_EQ(kinds(lines), (std::vector<std::string>{"start", "cache_hit:disk"}));
  // The duration varies from run to run, so just the presence of the field is checked.
  EXPECT_NE(field(lines[1], "lookup_ms"), "<none>");
  EXPECT_EQ(field(lines[1], "compressed_bytes"), std::to_string(std::filesystem::file_size(snapshot_file())));
  EXPECT_TRUE((*disk)->from_disk_cache);
  // Compared part by part, because from_disk_cache is false for the built snapshot and true for
  // this one.
  EXPECT_EQ((*disk)->semantic_index, (*built)->semantic_index);
  EXPECT_EQ((*disk)->input_identity_by_path, (*built)->input_identity_by_path);
  EXPECT_EQ((*disk)->parse_stats.clausewitz, (*built)->parse_stats.clausewitz);
  EXPECT_EQ((*disk)->parse_stats.localisation, (*built)->parse_stats.localisation);

  auto process = load(kKey);
  ASSERT_TRUE(process.has_value() && process->has_value());
  lines = lines_.take();
  ASSERT_EQ(kinds(lines), (std::vector<std::string>{"start", "cache_hit:process"}));
  EXPECT_TRUE((*process)->from_disk_cache);  // as it was inserted
  EXPECT_EQ(**process, **disk);

  // With the file gone, the process entry still serves the request; the sizes are then reported as
  // 0.
  std::filesystem::remove(snapshot_file());
  auto deleted = load(kKey);
  ASSERT_TRUE(deleted.has_value() && deleted->has_value());
  lines = lines_.take();
  ASSERT_EQ(kinds(lines), (std::vector<std::string>{"start", "cache_hit:process"}));
  EXPECT_EQ(field(lines[1], "compressed_bytes"), "0");
  EXPECT_EQ(field(lines[1], "uncompressed_bytes"), "0");
}

TEST_F(ModSnapshotLoading, EditedFilesMakeHitsStale) {
  struct Edit {
    const char* what;
    std::function<void(const TempDir&)> apply;
  };
  // The edit to the effects file swaps the last "$" for "%" and keeps the length, so a comparison
  // of sizes would miss it. The added file is not in the list given by mod(), so it has to be
  // noticed from the folder itself.
  const Edit edits[] = {
      {"same-size edit", [](const TempDir& m) { m.write("common/scripted_effects/effects.txt", "my_effect = {\n  add_prestige = $amount%\n}\n"); }},
      {"added file", [](const TempDir& m) { m.write("events/more.txt", "namespace = more\n"); }},
      {"removed file", [](const TempDir& m) { std::filesystem::remove(m / "events/flavor.txt"); }},
      {"edited localisation", [](const TempDir& m) { m.write("localisation/mod_l_english.yml", "\xEF\xBB\xBFl_english:\n KEY:0 \"Txet\"\n"); }},
  };
  const std::vector<std::string> rebuilt = {"start", "parse_done", "semantic_done", "cache_store:stored"};
  // The edits pile up, since the folder is not restored between rounds. The first load of each
  // round makes sure a snapshot matching the current files exists, and its lines are thrown away.
  for (const Edit& edit : edits) {
    ASSERT_TRUE(load(kKey).has_value()) << edit.what;
    lines_.take();
    edit.apply(mod_);
    ASSERT_TRUE(load(kKey).has_value()) << edit.what;
    EXPECT_EQ(kinds(lines_.take()), rebuilt) << edit.what;
    // The snapshot stored now matches the files again.
    reset_mod_snapshots_for_tests();
    // With the map cleared, a disk hit proves that the rebuild replaced the stale file and did not
    // just refresh the entry in memory.
    ASSERT_TRUE(load(kKey).has_value()) << edit.what;
    EXPECT_EQ(kinds(lines_.take()), (std::vector<std::string>{"start", "cache_hit:disk"})) << edit.what;
  }
  // A stale disk hit (no process entry) rebuilds too.
  mod_.write("events/flavor.txt", "namespace = other\n");
  // In the loop the edited mod still had a process entry. Here the entry is cleared after the
  // edit, so the stale data is met on disk instead.
  reset_mod_snapshots_for_tests();
  ASSERT_TRUE(load(kKey).has_value());
  EXPECT_EQ(kinds(lines_.take()), (std::vector<std::string>{"start", "parse_done", "semantic_done", "cache_store:stored"}));
}

TEST_F(ModSnapshotLoading, ADocumentListedTwiceIsDiscardedAndRebuilt) {
  ASSERT_TRUE(load(kKey).has_value());
  lines_.take();
  // Rewrite the stored file with its first document repeated in place of the second.
  store::ModSnapshotStore store(cache_ / "cache" / "mods");
  const std::string& version = game::eu4::base::version::per_mod_snapshot_tag();
  auto data = store.load(kKey, version, "eu4");
  ASSERT_TRUE(data.has_value());
  // Documents and input identities are parallel lists, so both second elements are replaced. With
  // just one changed, the entry would be inconsistent in another way than the repeated path this
  // test is about.
  data->semantic_index.documents[1] = data->semantic_index.documents[0];
  data->input_identities[1] = data->input_identities[0];
  // Written back through the store itself, so the file can be read normally and the repeated path
  // is what gets it rejected.
  ASSERT_TRUE(store.store(kKey, version, "eu4", std::move(*data)).second.stored());

  reset_mod_snapshots_for_tests();
  // The warning is seen through a process-wide logger, so in a child process of its own.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child runs the test binary anew and repeats this test up to the statement
  // below, rather than continuing from a fork. The flag is global, so the old value is put back
  // afterwards.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        logging::install_sink([](logging::Level level, std::string_view, std::string_view message) {
          // The message is a string_view and need not end in a null byte, so its length is passed
          // along. Writing to stderr matters because that is the output EXPECT_EXIT matches
          // against.
          if (level == logging::Level::Warn) std::fprintf(stderr, "WARN %.*s\n", static_cast<int>(message.size()), message.data());
        });
        (void)load(kKey);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "WARN discarding corrupt mod parse cache entry mod_id=1234 error=mod snapshot lists more than one document at game path "
      "`common/scripted_effects/effects.txt`");
  GTEST_FLAG_SET(death_test_style, style);

  // The load in the child left this process's map empty, so the parent goes through the same
  // discard and rebuild itself and can check the result.
  auto rebuilt = load(kKey);
  ASSERT_TRUE(rebuilt.has_value() && rebuilt->has_value());
  EXPECT_EQ(kinds(lines_.take()), (std::vector<std::string>{"start", "parse_done", "semantic_done", "cache_store:stored"}));
  EXPECT_EQ((*rebuilt)->document_count, 3u);
}

TEST_F(ModSnapshotLoading, AModWithoutRootGivesNothingAndPrintsNothing) {
  auto none = load_or_build_mod_snapshot("eu4", fixture::resolved_mod("9", std::nullopt), file_filter::FileFilter{}, kKey);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  // Not even a "start" line is printed, so the missing root is noticed before progress reporting
  // begins.
  EXPECT_TRUE(lines_.take().empty());
}

TEST(RestoreModData, KeepsContractsOnlyOnScriptedEffectsAndRefusesRepeatedPaths) {
  store::CachedModData data = fixture::full_cached_mod_data();
  // Starts as a copy of the fixture's first definition and differs in kind alone, so the kind must
  // be what costs it the contract.
  model::semantic::SymbolDefinition event = data.semantic_index.symbol_definitions[0];
  event.kind = model::semantic::SymbolKind::Event;
  model::semantic::SymbolDefinition bare = data.semantic_index.symbol_definitions[0];
  bare.param_contract.reset();
  // The name has no contract to be found, so this definition must come back without one even
  // though its kind is unchanged.
  bare.name = "no_contract_registered_under_this_name";
  data.semantic_index.symbol_definitions.push_back(event);
  data.semantic_index.symbol_definitions.push_back(bare);
  auto restored = restore_mod_data(data, {}, 4, true, "k");
  ASSERT_TRUE(restored.has_value()) << restored.error();
  const auto& definitions = restored->semantic_index.symbol_definitions;
  // Index 0 is the fixture's own definition; 1 and 2 are the event and the nameless-contract copy
  // added above, in that order.
  EXPECT_TRUE(definitions[0].param_contract.has_value());
  EXPECT_FALSE(definitions[1].param_contract.has_value());
  EXPECT_FALSE(definitions[2].param_contract.has_value());
  EXPECT_EQ(restored->script_issue_count, 4u);
  EXPECT_EQ(restored->snapshot_key, "k");
  EXPECT_EQ(restored->input_identity_by_path.size(), 2u);  // the absent identity stays out
  // All three documents have a parse status although just two have an identity, so the two maps
  // may differ in size.
  EXPECT_EQ(restored->parse_ok_by_path.size(), 3u);

  // Gives the third document the path of the first. The identities are left alone, as the repeated
  // path by itself must be enough for a refusal.
  data.semantic_index.documents[2].path = data.semantic_index.documents[0].path;
  auto refused = restore_mod_data(data, {}, 0, false, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "mod snapshot lists more than one document at game path `common/scripted_effects/00_effects.txt`");
}

TEST(ParseStatsFromIndex, CountsFailuresByFamilyAndUnindexedIssuesAsScript) {
  store::CachedModData data = fixture::full_cached_mod_data();
  // Adds an issue for a path that is not among the indexed documents, so no document can tell
  // which family it belongs to.
  data.semantic_index.parse_issues.push_back(model::semantic::parse_issue_at("other", "events/gone.txt", 1, 1, "x"));
  const DocumentParseStats stats = parse_stats_from_index(data.semantic_index);
  EXPECT_EQ(stats.clausewitz.documents, 1u);
  // One issue from the indexed script and one from events/gone.txt make 2, while the document
  // count above stays at 1.
  EXPECT_EQ(stats.clausewitz.issues, 2u);  // its own and the unindexed file's
  EXPECT_EQ(stats.localisation.documents, 1u);
  EXPECT_EQ(stats.localisation.parse_failed_documents, 1u);
  EXPECT_EQ(stats.localisation.issues, 1u);
  EXPECT_EQ(stats.csv.documents, 1u);
  // The three fixture documents are spread over script, localisation and CSV, which leaves none
  // for JSON.
  EXPECT_EQ(stats.json.documents, 0u);
}

}  // namespace
}  // namespace kelm::input::mod_snapshot
