/*
 * Exercises the address-patch backend by building small playsets in memory and comparing merged
 * text, conflicts, notes and cache use. add() fills three places in step: the parsed store, the
 * contributor list and the mod DAG. analyze() then packs these and the option fields into one
 * request for a new backend. The order of add() calls sets the load order, so tests with a base
 * file add it first. Options such as provenance, family or resolutions must be set before
 * analyze(), since request() reads them at that moment.
 */
#include "kelm/merge/backend/address_patch/address_patch_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "kelm/input/inventory/verified_ast_store.h"
#include "kelm/merge/address_patch/cache/caches.h"
#include "merge/address_patch/dag_protocol/dag_fixture.h"
#include "merge/address_patch/patch_merge/sibling_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace kelm::merge::backend::address_patch {
namespace {

namespace cv = resolution::conflict_view;
using merge::address_patch::testing::parsed_file;
using merge::address_patch::testing::ScriptedHandler;

constexpr const char* kUnit = "common/test/unit.txt";

TEST(AddressPatchBackend, AnswersItsInfoAndCodes) {
  const AddressPatchBackend backend;
  EXPECT_EQ(backend.info(), (MergeBackendInfo{"Address patch", true, true}));
  EXPECT_EQ(backend.codes(), (MergeBackendCodes{0, 2}));
}

// A playset whose mods all ship kUnit, held in a verified store; the caches live in a temporary
// root.
class AddressPatchBackendTest : public ::testing::Test {
 protected:
  // Redirects the caches before a test body runs, so each test starts with an empty cache of its
  // own. dir is declared before env and so is destroyed after it.
  AddressPatchBackendTest() { env.set("KELM_CACHE_ROOT", (dir / "cache").string()); }

  struct Mod {
    std::string id;
    std::string text;
    std::vector<std::string> dependencies = {};
    bool is_base = false;
    bool is_merge_base = false;
  };

  // Registers one contributor. Its precedence is its index in the list: vanilla, a, c get 0, 1, 2,
  // while without a base file the first mod gets 0.
  void add(const Mod& mod) {
    const std::string unit(kUnit);
    // A merge-base copy reads its mod's file.
    if (!mod.is_merge_base)
      store.insert_loaded(std::make_shared<const game::eu4::script::ParsedScriptFile>(parsed_file(mod.id, unit, mod.text)));
    // The path lies below the temporary root, but no script is written there. The text reaches the
    // backend through the parsed file in the store.
    planning::dag_join::UnitContributor c;
    c.file = {mod.id, unit, dir / mod.id / unit, true};
    c.mod_root = dir / mod.id;
    c.precedence = contributors.size();
    c.is_base = mod.is_base;
    c.is_merge_base = mod.is_merge_base;
    // The id is part of the hash, so two mods with the same text still have different hashes, and
    // a changed text gives the same mod a new one.
    c.content_hash = "hash-" + mod.id + "-" + std::to_string(std::hash<std::string>{}(mod.text));
    contributors.push_back(std::move(c));
    // The base and a merge-base copy flagged as base stay out of the DAG, which holds mods only. A
    // copy that reuses its mod's id therefore does not enter that id twice.
    if (mod.is_base) return;
    mod_dag.order.push_back(mod.id);
    mod_dag.dependencies[mod.id] = mod.dependencies;
    // The position counts mods only and is taken after the push, hence the minus one. After
    // vanilla, a, c, mod a has precedence 1 but position 0.
    mod_dag.positions[mod.id] = mod_dag.order.size() - 1;
  }

  // The values are given by position, so their order must follow the request's fields. The null
  // default for handler means conflicts are left open unless a rule or a descendant mod settles
  // them.
  BackendUnitRequest request(resolution::conflict_handler::ConflictHandler* handler = nullptr) {
    return BackendUnitRequest{kUnit,  FileUnitInput{contributors}, family, UnitModDag{mod_dag, policy, overrides},
                              ignored, resolutions,                versions, names, emit, store, nullptr,
                              false,   provenance,                 structured::tree_kernel::VanillaBaseRequirement::Required,
                              base_hidden, handler, dir / "kelm.toml"};
  }

  // Builds a new backend for each call, so whatever a second call reuses must come from the caches
  // and not from the object.
  BackendUnitResult analyze(resolution::conflict_handler::ConflictHandler* handler = nullptr) {
    return AddressPatchBackend("test").analyze(request(handler));
  }

  // A family whose definitions the game keeps side by side, so merged copies of the base game's
  // are pruned.
  void keep_definitions_side_by_side() {
    family.merge_key_source = game::eu4::content::key_source::AssignmentKey{};
    game::eu4::content::DefinitionModulePolicy module;
    module.duplicate_definitions = game::eu4::content::DuplicateDefinitionsPolicy::PreserveAll;
    family.load_policy = module;
  }

  // Adds hits and misses, so a read counts the same on a cold and on a warm cache. Callers compare
  // two readings, because the counters run on between analyses.
  std::uint64_t diff_reads() const {
    const auto counters = merge::address_patch::cache::read_cache_counters();
    return counters.mod_diff_hits + counters.mod_diff_misses;
  }

  kelm::testing::TempDir dir;
  kelm::testing::ScopedEnv env;
  check::runtime::VerifiedAstStore store;
  planning::dag::ModDag mod_dag;
  planning::dag::ReplacePathPolicy policy;
  std::vector<project::AppliedDepOverride> overrides;
  std::vector<project::DepOverride> ignored;
  project::ResolutionMap resolutions;
  // Only b has a version here, which the stale note for b's removal is expected to repeat.
  ModVersions versions = {{"b", "2.0"}};
  ModNames names = {{"a", "Mod A"}, {"b", "Mod B"}, {"c", "Mod C"}};
  project::EmitConfig emit;
  game::eu4::content::ContentFamilyDescriptor family =
      game::eu4::content::ContentFamilyDescriptor::prefix("common/test", "common/test");
  std::vector<planning::dag_join::UnitContributor> contributors;
  bool provenance = false;
  bool base_hidden = false;
};

TEST_F(AddressPatchBackendTest, MergesAPlaysetWithADownstreamOverrideAndStaleNote) {
  // a and c disagree on x; b, which depends on both, settles it and removes c's w again.
  add({"vanilla", "x = 1 y = 1", {}, true});
  add({"a", "x = 2 y = 1 e = 1"});
  add({"c", "x = 3 y = 1 w = 1"});
  add({"b", "x = 4 y = 1 e = 1", {"a", "c"}});
  // Asks for the origin lines above merged keys. The tests that leave this off expect plain text.
  provenance = true;
  // Even where the game keeps definitions side by side, the output replaces the base game's file
  // at its path: the base game's y must stay in it.
  keep_definitions_side_by_side();
  auto result = analyze();
  auto* merged = std::get_if<BackendMerged>(&result);
  ASSERT_NE(merged, nullptr) << (std::holds_alternative<BackendUnresolved>(result)
                                     ? std::get<BackendUnresolved>(result).message
                                     : std::get<error::MergeError>(result).display());
  // b's 4 wins over a's 2 and c's 3 because b depends on both. c's w is gone because b leaves it
  // out, and y carries no origin line because no mod changed it.
  EXPECT_EQ(merged->text, "# kelm: x from Mod B\nx = 4\ny = 1\n# kelm: e from Mod A\ne = 1\n");
  EXPECT_EQ(merged->pruned, 0u) << "y equals the base game, whose file the output replaces";
  EXPECT_FALSE(merged->semantic_noop);
  ASSERT_EQ(merged->handler_resolutions.size(), 1u);
  const auto& record = merged->handler_resolutions.front();
  EXPECT_EQ(record.action, "downstream_override");
  EXPECT_EQ(record.source, "::x");
  EXPECT_EQ(record.rationale, "upstream conflict between a, c resolved by a descendant direct delta");
  // e belongs to a alone although b's file has it too: measured against its dependencies b adds
  // nothing there. The overruled a and c are not listed for x, and the unchanged y has no entry.
  EXPECT_EQ(merged->contributors_by_key,
            (structured::tree_kernel::ContributorsByKey{{"e", {"a"}}, {"x", {"b"}}}));
  EXPECT_TRUE(merged->evidence.contains("x"));
  // w came from c and was absent from the base game, so b's removal of it has no target there. The
  // top level of the file does exist, which is why the note speaks of a missing key and not of a
  // missing path.
  ASSERT_EQ(merged->stale_vanilla_targets.size(), 1u);
  const auto& stale = merged->stale_vanilla_targets.front();
  EXPECT_EQ(stale.mod_id, "b");
  EXPECT_EQ(stale.mod_version, "2.0");
  EXPECT_EQ(stale.patch_kind, "RemoveNode");
  EXPECT_EQ(stale.target_key, "w");
  EXPECT_TRUE(stale.note->starts_with("vanilla snapshot contains the parent path but not the target key"));
}

TEST_F(AddressPatchBackendTest, EqualsBaseIgnoresComments) {
  add({"vanilla", "x = 1 y = { a = 1 }", {}, true});
  add({"a", "# note\nx = 1 y = { a = 1 }"});
  add({"c", "x = 1 y = { a = 1 } # trailing"});
  const auto result = analyze();
  ASSERT_TRUE(std::holds_alternative<BackendMerged>(result));
  EXPECT_TRUE(std::get<BackendMerged>(result).semantic_noop);
}

TEST_F(AddressPatchBackendTest, UnitWithoutTheGamesFileNeitherPrunesNorNotes) {
  // The merge base is a copy of a's file: a's definitions must not be pruned as the game's.
  add({"a", "x = 1 e = 1 r = 1", {}, true, true});
  // Same id and text as the merge base, but this is the entry that loads the file into the store
  // and joins the DAG.
  add({"a", "x = 1 e = 1 r = 1"});
  add({"c", "x = 2 e = 1"});
  keep_definitions_side_by_side();
  const auto result = analyze();
  ASSERT_TRUE(std::holds_alternative<BackendMerged>(result));
  const auto& merged = std::get<BackendMerged>(result);
  // Against a's copy, a changes nothing and c sets x to 2 and drops r. So x = 2 is taken, r goes,
  // and e stays although it equals the merge base.
  EXPECT_EQ(merged.text, "x = 2\ne = 1\n");
  EXPECT_EQ(merged.pruned, 0u);
  EXPECT_FALSE(merged.semantic_noop);
  EXPECT_TRUE(merged.stale_vanilla_targets.empty());
}

TEST_F(AddressPatchBackendTest, HiddenBaseKeepsOnlyWhatAModCarries) {
  // Below a replaced directory the game loads no base file: nothing is pruned, and a base item
  // no patch can address stays only where a mod's file has it too.
  add({"vanilla", "x = 1 y = 1 base_only_item shared_item", {}, true});
  add({"a", "x = 2 y = 1 shared_item"});
  add({"c", "x = 2 y = 1 shared_item"});
  keep_definitions_side_by_side();
  base_hidden = true;
  const auto result = analyze();
  ASSERT_TRUE(std::holds_alternative<BackendMerged>(result));
  const auto& merged = std::get<BackendMerged>(result);
  EXPECT_EQ(merged.pruned, 0u);
  // base_only_item is in neither mod's file and goes, while shared_item is in both and stays. y
  // equals the base but must be written out, as the game will not load the base file.
  EXPECT_EQ(merged.text, "x = 2\ny = 1\nshared_item\n");
}

struct HandlerCase {
  const char* name;
  std::deque<cv::ConflictResolution> answers;
  bool merged;
  std::uint64_t dag_merges;
};

TEST_F(AddressPatchBackendTest, HandlerPassRunsOneFurtherMergeOnlyAfterADecision) {
  add({"vanilla", "x = 1", {}, true});
  add({"a", "x = 2"});
  add({"c", "x = 3"});
  // Each DAG merge reads the diff cache once per mod.
  const HandlerCase cases[] = {
      {"no handler", {}, false, 1},
      {"decides", {cv::PreferCandidate{1, std::nullopt}}, true, 2},
      {"defers", {cv::Defer{}}, false, 1},
  };
  for (const auto& c : cases) {
    ScriptedHandler handler(c.answers);
    const auto before = diff_reads();
    // The first case passes null although a handler exists, so the check below can show that it
    // was not asked.
    const auto result = analyze(std::string_view(c.name) == "no handler" ? nullptr : &handler);
    // Two mods mean two diff reads per merge: 2 reads make one merge, 4 make two. Later cases run
    // on warm caches, which does not matter because hits count as well.
    EXPECT_EQ((diff_reads() - before) / 2, c.dag_merges) << c.name;
    EXPECT_EQ(std::holds_alternative<BackendMerged>(result), c.merged) << c.name;
    if (std::string_view(c.name) == "no handler") {
      EXPECT_TRUE(handler.views.empty());
    }
    if (c.merged) {
      // Candidate index 1 is c's value, so the second merge ends with x = 3.
      EXPECT_EQ(std::get<BackendMerged>(result).text, "x = 3\n") << c.name;
    }
    // Covers both open cases. They list the same conflict and differ only in whether it was
    // deferred on purpose.
    if (const auto* open = std::get_if<BackendUnresolved>(&result)) {
      EXPECT_TRUE(open->message.starts_with("structural merge has 1 unresolved conflict(s): x: ")) << open->message;
      ASSERT_EQ(open->conflicts.size(), 1u);
      EXPECT_EQ(open->conflicts.front().key, "x");
      EXPECT_EQ(open->candidate_views.size(), 1u);
      EXPECT_EQ(open->all_deferred_by_rules, std::string_view(c.name) == "defers")
          << c.name << ": the user's deferral counts as deferred on purpose";
    }
  }
}

TEST_F(AddressPatchBackendTest, AbortingHandlerFailsTheUnit) {
  add({"vanilla", "x = 1", {}, true});
  add({"a", "x = 2"});
  add({"c", "x = 3"});
  ScriptedHandler handler({cv::Abort{}});
  const auto result = analyze(&handler);
  // An abort ends in an error of kind Cancelled, unlike a deferral, which leaves the unit
  // unresolved with its conflicts listed.
  ASSERT_TRUE(std::holds_alternative<error::MergeError>(result));
  EXPECT_EQ(std::get<error::MergeError>(result).kind, error::MergeError::Kind::Cancelled);
}

TEST_F(AddressPatchBackendTest, ConflictsDeferredByRuleAreAllDeferred) {
  add({"vanilla", "x = 1 y = 1", {}, true});
  add({"a", "x = 2 y = 2"});
  add({"c", "x = 3 y = 3"});
  struct Case {
    const char* match;
    bool all_deferred;
  };
  // The first rule matches the whole unit and so defers x and y. The second names only x, which
  // leaves y open without a rule, and one such conflict is enough to make the flag false.
  for (const Case& c : {Case{"common/**", true}, Case{"common/** :: x", false}}) {
    project::ResolutionEntry entry;
    entry.match = c.match;
    entry.handler = "Defer";
    resolutions = project::ResolutionMap::from_entries(std::vector{entry}).value();
    const auto result = analyze();
    ASSERT_TRUE(std::holds_alternative<BackendUnresolved>(result)) << c.match;
    // Deferring does not take a conflict off the list: both are reported under either rule.
    EXPECT_EQ(std::get<BackendUnresolved>(result).conflicts.size(), 2u);
    EXPECT_EQ(std::get<BackendUnresolved>(result).all_deferred_by_rules, c.all_deferred) << c.match;
  }
}

TEST_F(AddressPatchBackendTest, ScrollStackOnlyForInterfaceFamilies) {
  // There is no base file here, and both mods define a w with the same name, main, but different
  // content.
  add({"a", "w = { name = main x = 1 }"});
  add({"c", "w = { name = main y = 2 }"});
  struct Case {
    const char* root;
    bool gui_scroll_merge;
    bool stacked;
  };
  // Stacking needs both the flag and a matching root. interface_extra merely begins with the same
  // letters and must not pass for interface.
  for (const Case& c : {Case{"interface", true, true}, Case{"common/interface", true, true},
                        Case{"interface", false, false}, Case{"interface_extra", true, false}}) {
    // The unit path stays the same in each case, so only the family's root and the flag vary. The
    // family has to be replaced before request() reads it.
    family = game::eu4::content::ContentFamilyDescriptor::prefix("test", c.root);
    auto req = request();
    req.gui_scroll_merge = c.gui_scroll_merge;
    const auto result = AddressPatchBackend().analyze(req);
    const auto* merged = std::get_if<BackendMerged>(&result);
    // A result that is not merged counts as not stacked; the pointer test also guards the access
    // to the text.
    const bool stacked = merged && merged->text.find("kelm_scroll_layer_") != std::string::npos;
    EXPECT_EQ(stacked, c.stacked) << c.root << " " << c.gui_scroll_merge;
  }
}

TEST_F(AddressPatchBackendTest, CorruptedCacheEntriesGiveTheResultOfNoCache) {
  add({"vanilla", "x = 1 l = a", {}, true});
  add({"a", "x = 2 l = a l = b"});
  add({"c", "x = 1 l = c", {"a"}});
  // Uses EXPECT and an empty fallback because a fatal ASSERT can only be used in a function that
  // returns void.
  const auto text_of = [&] {
    const auto result = analyze();
    EXPECT_TRUE(std::holds_alternative<BackendMerged>(result));
    return std::holds_alternative<BackendMerged>(result) ? std::get<BackendMerged>(result).text : std::string();
  };
  const std::string cold = text_of();
  // Reset after the cold run, so the counts below belong to the second run alone.
  merge::address_patch::cache::reset_cache_counters();
  EXPECT_EQ(text_of(), cold);
  const auto warm = merge::address_patch::cache::read_cache_counters();
  // Shows that the second run really read the caches. Without hits, damaging the entries below
  // would prove nothing.
  EXPECT_GT(warm.mod_diff_hits, 0u);
  EXPECT_GT(warm.dag_base_hits, 0u);

  std::size_t damaged = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "cache")) {
    if (!entry.is_regular_file()) continue;
    const auto size = entry.file_size();
    // Entries are damaged in two ways by turns. Even ones are cut to half, 100 bytes to 50, while
    // odd ones keep their length here and get a wrong beginning next.
    std::filesystem::resize_file(entry.path(), damaged % 2 == 0 ? size / 2 : size);
    // Opening with in as well as the implied out keeps the old content, so just the first 8 bytes
    // are overwritten. Without it the stream would empty the file first.
    if (damaged % 2 == 1) std::ofstream(entry.path(), std::ios::binary | std::ios::in) << "garbage!";
    ++damaged;
  }
  // At least two entries are needed for both kinds of damage to have occurred.
  ASSERT_GT(damaged, 1u);
  EXPECT_EQ(text_of(), cold);
}

}  // namespace
}  // namespace kelm::merge::backend::address_patch
