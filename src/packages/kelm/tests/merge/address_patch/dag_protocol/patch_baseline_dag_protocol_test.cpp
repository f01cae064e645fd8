/*
 * Checks the protocol that carries statements, pending patches and conflict outcomes through a
 * graph of mods. Some tests walk a whole graph through run_dag_pipeline, while others call
 * effective_node or join directly with hand-built states, to reach situations that are awkward to
 * produce from script texts. Besides the returned state they read the protocol's accumulators,
 * which gather patch sets, statistics and outcomes over the run, so each run gets its own protocol
 * object. The helpers for touch keys, carrying patches forward and the running base are tested on
 * their own first.
 */
#include "kelm/merge/address_patch/dag_protocol/patch_baseline_dag_protocol.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kelm/merge/address_patch/cache/caches.h"
#include "merge/address_patch/dag_protocol/dag_fixture.h"
#include "kelm/merge/address_patch/dag_protocol/touch_keys.h"
#include "merge/address_patch/patch_brief.h"
#include "merge/address_patch/patch_merge/sibling_fixture.h"
#include "testing/temp_dir.h"

namespace kelm::merge::address_patch::testing {
namespace {

using dag_protocol::PatchBaselineDagInputs;
using dag_protocol::PatchBaselineDagProtocol;
using dag_protocol::PatchBaselineDagState;
using game::eu4::content::MergePolicies;
namespace pipeline = planning::dag_pipeline;

constexpr const char* kPath = "common/test/file.txt";

// Leaves the handler, caches and content hashes at their defaults. A test that needs them sets
// them on the returned inputs before constructing the protocol.
PatchBaselineDagInputs inputs_for(const std::string& base, const planning::dag::PathDag& dag) {
  PatchBaselineDagInputs inputs;
  inputs.unit_path = kPath;
  inputs.base_statements = parse_statements(base);
  inputs.precedence = dag.precedence;
  inputs.diff_key_material = "diff";
  inputs.base_key_material = "base";
  return inputs;
}

// The state at the end of the run, plus the baseline state recorded for nodes by id.
struct Walk {
  PatchBaselineDagState root;
  std::unordered_map<std::string, PatchBaselineDagState> baselines;
};

// Takes the protocol by reference because the callers read its accumulators after the run,
// including after a failed one.
std::expected<Walk, std::string> walk(PatchBaselineDagProtocol& protocol, const planning::dag::PathDag& dag,
                                      const std::vector<DagNode>& nodes) {
  // The run starts from the base statements with no pending patches and no outcomes.
  PatchBaselineDagState initial{protocol.inputs().base_statements, {}, {}};
  auto out = pipeline::run_dag_pipeline(dag, parsed_files(kPath, nodes), initial, protocol);
  if (!out) return std::unexpected(out.error());
  return Walk{std::move(out->final_state), std::move(out->baselines)};
}

std::vector<std::string> outcome_lines(const std::vector<AddressResolution>& outcomes) {
  std::vector<std::string> lines;
  for (const auto& o : outcomes) lines.push_back(outcome_line(o));
  return lines;
}

TEST(PatchTouchKeys, NameThePlacesAPatchActsOn) {
  using Kind = dag_protocol::PatchTouchKey::Kind;
  // A rename acts on two places, the old name and the new one, so a later change to either of them
  // counts as touching it.
  const auto rename = dag_protocol::patch_touch_keys(patch::Rename{{"a"}, "old", "new"});
  ASSERT_EQ(rename.size(), 2u);
  EXPECT_EQ(rename[0].key, "old");
  EXPECT_EQ(rename[1].key, "new");

  // The append and the removal below share list key, value and the leading 1, and differ in the
  // rest, {0, 3} against 7. Equal touch keys mean that the rest plays no part in identifying the
  // place.
  const auto first = dag_protocol::patch_touch_keys(
      patch::AppendListItem{{}, "k", parse_value("v"), patch::ListItemTarget{1, {0, 3}}});
  const auto second = dag_protocol::patch_touch_keys(
      patch::RemoveListItem{{}, "k", parse_value("v"), patch::ListItemOccurrence{1, 7}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, Kind::ListItem);
  EXPECT_EQ(first, second) << "an append and a removal of one occurrence touch one place";

  // Block items keep their spans in the digest: equal text from two places is two places.
  const auto a = dag_protocol::patch_touch_keys(patch::AppendBlockItem{{"b"}, parse_value("x")});
  // Here the x stands behind "yy = ", at another offset than the lone x above, so the spans differ
  // although the text is the same.
  const auto b = dag_protocol::patch_touch_keys(patch::RemoveBlockItem{{"b"}, parse_statement("yy = x").value()});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].kind, Kind::BlockItem);
  EXPECT_NE(a, b);
}

// P1 is the older set of pending patches and P2 the newer one. A patch is dropped when the change
// from base to the current statements, or a later patch, acts on its place.
TEST(CarryForwardPatches, KeepsOnlyPatchesWhosePlaceNothingLaterActsOn) {
  const auto base = parse_statements("a = 1 b = 1 c = 1");
  const auto now = parse_statements("a = 2 b = 1 c = 1");
  const std::vector<patch::ClausewitzPatch> p1 = {patch::SetValue{{}, "a", parse_value("1"), parse_value("5")},
                                                  patch::SetValue{{}, "b", parse_value("1"), parse_value("5")},
                                                  patch::SetValue{{}, "c", parse_value("1"), parse_value("5")}};
  const std::vector<patch::ClausewitzPatch> p2 = {patch::SetValue{{}, "c", parse_value("1"), parse_value("6")}};
  // Traced: base to now changes a from 1 to 2, which drops P1's a -> 5. P2 sets c to 6, which
  // drops P1's c -> 5. P1's b -> 5 meets neither and stays.
  const auto carried = dag_protocol::carry_forward_patches(base, now, p1, p2, patch::MergeKeySource{},
                                                           patch::MergeKeySource{});
  // a shows in the difference, c was acted on again by P2: only b of P1 and c of P2 stay.
  EXPECT_EQ(briefs(carried.kept), (std::vector<std::string>{"set b 1 -> 5", "set c 1 -> 6"}));
  // The difference is the visible change to a followed by the patches that were kept, so it
  // describes the state including what its statements do not show.
  EXPECT_EQ(briefs(carried.difference), (std::vector<std::string>{"set a 1 -> 2", "set b 1 -> 5", "set c 1 -> 6"}));
}

TEST(BuildRunningBase, TakesDescriptiveFieldsFromTheTemplate) {
  // Without a template the file gets placeholder values for mod id, module name and file kind.
  const auto bare = dag_protocol::build_running_base(kPath, nullptr, parse_statements("a = 1"));
  EXPECT_EQ(bare.mod_id, "__kelm_running_base__");
  EXPECT_EQ(bare.module_name, "running_base");
  EXPECT_EQ(bare.file_kind, game::eu4::content::ScriptFileKind{"other"});
  EXPECT_EQ(bare.ast.statements.size(), 1u);
  EXPECT_TRUE(bare.parse_issues.empty());

  auto model = parsed_file("m", kPath, "");
  model.module_name = "decisions";
  const auto shaped = dag_protocol::build_running_base(kPath, &model, {});
  EXPECT_EQ(shaped.module_name, "decisions");
  EXPECT_EQ(shaped.relative_path, kPath);
}

// b and c both change x against the base; which conflict survives depends on the downstream.
const std::vector<DagNode> kSiblings = {{"b", {}, "x = 2 y = 1"}, {"c", {}, "x = 3 y = 1"}};

// The first block has no descendant, so the conflict on x reaches the final state. The second adds
// a node d that depends on both siblings.
TEST(PatchBaselineDagProtocol, SiblingConflictStaysOpenUntilADescendantChangesItsPlace) {
  {
    const auto dag = path_dag(kPath, kSiblings);
    PatchBaselineDagProtocol protocol(inputs_for("x = 1 y = 1", dag));
    auto root = walk(protocol, dag, kSiblings);
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(outcome_lines(root->root.outcomes).size(), 1u);
    EXPECT_EQ(protocol.accumulators().stats.conflicts, 1u);
    // One patch set per mod, recorded whether or not its changes ended in a conflict.
    EXPECT_EQ(protocol.accumulators().node_patch_sets.size(), 2u);
  }
  struct Case {
    std::string descendant;
    std::size_t open;
  };
  // The first d sets x to 4, which settles the conflict. The second leaves x at the base value and
  // changes y, which is another place, so the conflict stays open.
  for (const Case& c : {Case{"x = 4 y = 1", 0}, Case{"x = 1 y = 2", 1}}) {
    auto nodes = kSiblings;
    nodes.push_back({"d", {"b", "c"}, c.descendant});
    const auto dag = path_dag(kPath, nodes);
    PatchBaselineDagProtocol protocol(inputs_for("x = 1 y = 1", dag));
    auto root = walk(protocol, dag, nodes);
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root->root.outcomes.size(), c.open) << c.descendant;
    EXPECT_EQ(protocol.accumulators().outcomes.size(), 1u) << "the conflict was met either way";
    // The baseline is the state d started from, before its own change was taken into account, so
    // it holds the conflict in both cases.
    EXPECT_EQ(root->baselines.at("d").outcomes.size(), 1u);
  }
}

TEST(PatchBaselineDagProtocol, ConflictsAtTheirOwnAddressKeysAreNotSettledByAPlainEdit) {
  // A baseline carrying conflicts of each address form; the node changes k at the top level.
  const auto conflict = [](std::string key) {
    return AddressResolution{resolution::Conflict{{}, std::move(key), {}, "m"}};
  };
  // The statements match the base, so the node's change from k = 1 to k = 2 is a single plain edit
  // of k.
  PatchBaselineDagState baseline{parse_statements("k = 1"), {}, {}};
  for (const char* key : {"k", "__list_item__::k::abc::occurrence::0", "__list_item__::k", "__node__::k::abc",
                          "__rename__::k", "__append_block_item__::abc", "__remove_block_item__::abc", "other"})
    baseline.outcomes.push_back(conflict(key));
  const std::vector<DagNode> nodes = {{"m", {}, "k = 2"}};
  const auto dag = path_dag(kPath, nodes);
  PatchBaselineDagProtocol protocol(inputs_for("k = 1", dag));
  const auto file = parsed_file("m", kPath, "k = 2");
  // Called without the pipeline, so the baseline can carry eight conflicts at once, which no small
  // graph of texts would produce.
  auto state = protocol.effective_node({"m", baseline, file});
  ASSERT_TRUE(state);
  std::vector<std::string> kept;
  for (const auto& o : state->outcomes) kept.push_back(std::get<resolution::Conflict>(o).key);
  // The edit of k settles three of the eight: the plain key k and both list item forms for k. The
  // node and rename forms stay although they name k too, as do the block item forms and the
  // unrelated key.
  EXPECT_EQ(kept, (std::vector<std::string>{"__node__::k::abc", "__rename__::k", "__append_block_item__::abc",
                                            "__remove_block_item__::abc", "other"}));
  // The accumulator holds all eight, since settling a conflict removes it from the state and not
  // from the record of conflicts met.
  EXPECT_EQ(protocol.accumulators().outcomes.size(), 8u);
}

TEST(PatchBaselineDagProtocol, NodeWithoutPrecedenceSortsLast) {
  const std::vector<DagNode> nodes = {{"m", {}, "k = 2"}};
  auto dag = path_dag(kPath, nodes);
  auto inputs = inputs_for("k = 1", dag);
  // The graph keeps its own precedence; only the map in the protocol's inputs is emptied, and that
  // is the one the patch set takes its number from.
  inputs.precedence.clear();
  PatchBaselineDagProtocol protocol(std::move(inputs));
  ASSERT_TRUE(walk(protocol, dag, nodes));
  ASSERT_EQ(protocol.accumulators().node_patch_sets.size(), 1u);
  // A missing entry becomes the largest value, which puts the node after those that have a
  // precedence.
  EXPECT_EQ(protocol.accumulators().node_patch_sets[0].precedence, std::numeric_limits<std::uint64_t>::max());
}

TEST(PatchBaselineDagProtocol, JoinAbortedByTheHandlerAccumulatesNothing) {
  const auto dag = path_dag(kPath, kSiblings);
  // The scripted reply to the conflict on x is an abort, which makes the join fail and ends the
  // run with an error.
  ScriptedHandler handler({cv::Abort{}});
  auto inputs = inputs_for("x = 1 y = 1", dag);
  inputs.conflict_handler = &handler;
  PatchBaselineDagProtocol protocol(std::move(inputs));
  auto root = walk(protocol, dag, kSiblings);
  ASSERT_FALSE(root);
  EXPECT_NE(root.error().find("abort"), std::string::npos) << root.error();
  const auto& acc = protocol.accumulators();
  EXPECT_TRUE(acc.resolved.empty());
  EXPECT_EQ(acc.stats, SiblingMergeStats{});
  EXPECT_TRUE(acc.decision_records.empty());
  EXPECT_TRUE(acc.outcomes.empty());
  // The sets of b and c are recorded before their join begins, so they remain although the join
  // contributed nothing.
  EXPECT_EQ(acc.node_patch_sets.size(), 2u);
}

TEST(PatchBaselineDagProtocol, JoinKeepsPendingPatchesOutOfTheSiblingMerge) {
  // The shared ancestor s holds a pending patch (a value it set that is also the base's) that
  // neither sibling touches: it stays pending and is not offered to the sibling merge again.
  PatchBaselineDagState shared{parse_statements("x = 1 y = 1"),
                               {patch::SetValue{{}, "z", parse_value("0"), parse_value("9")}},
                               {}};
  const std::vector<DagNode> nodes = {{"b", {}, "x = 2 y = 1"}, {"c", {}, "x = 1 y = 3"}};
  const auto dag = path_dag(kPath, nodes);
  PatchBaselineDagProtocol protocol(inputs_for("x = 1 y = 1", dag));
  // Both siblings carry the pending patch inherited from the shared state, and each adds one
  // visible change of its own, b to x and c to y.
  PatchBaselineDagState b{parse_statements("x = 2 y = 1"), shared.patches, {}};
  PatchBaselineDagState c{parse_statements("x = 1 y = 3"), shared.patches, {}};
  const planning::dag_join::SharedAncestry ancestry{{"b", "c"}, {}, false};
  const std::string b_id = "b", c_id = "c";
  std::vector<pipeline::DagRevision<PatchBaselineDagState>> revisions = {{b_id, b, 0}, {c_id, c, 1}};
  auto joined = protocol.join({revisions, ancestry, dag, shared});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(one_line(joined->statements), "x = 2 y = 3");
  EXPECT_EQ(briefs(joined->patches), (std::vector<std::string>{"set z 0 -> 9"}));
  // Only the changes to x and y were counted; the pending change of z would have made it three.
  EXPECT_EQ(protocol.accumulators().stats.patches, 2u);
}

TEST(PatchBaselineDagProtocol, ResolvedPatchThatIsStillPendingIsNotApplied) {
  // b carries a pending change of z that its statements do not show; the sibling merge resolves
  // it, and it stays pending instead of being applied to the joined statements.
  const patch::ClausewitzPatch pending = patch::SetValue{{}, "z", parse_value("0"), parse_value("9")};
  // Unlike in the test above, the shared state has no pending patch, so the one b carries is new
  // at this join and takes part in the sibling merge.
  PatchBaselineDagState shared{parse_statements("x = 1"), {}, {}};
  PatchBaselineDagState b{parse_statements("x = 1"), {pending}, {}};
  PatchBaselineDagState c{parse_statements("x = 2"), {}, {}};
  // The texts can stay empty because path_dag does not read them and join is given the states
  // directly.
  const std::vector<DagNode> nodes = {{"b", {}, ""}, {"c", {}, ""}};
  const auto dag = path_dag(kPath, nodes);
  PatchBaselineDagProtocol protocol(inputs_for("x = 1", dag));
  const planning::dag_join::SharedAncestry ancestry{{"b", "c"}, {}, false};
  const std::string b_id = "b", c_id = "c";
  std::vector<pipeline::DagRevision<PatchBaselineDagState>> revisions = {{b_id, b, 0}, {c_id, c, 1}};
  auto joined = protocol.join({revisions, ancestry, dag, shared});
  ASSERT_TRUE(joined) << joined.error();
  // No z = 9 appears here: applying the resolved patch would have put into the statements a change
  // that is still listed as pending.
  EXPECT_EQ(one_line(joined->statements), "x = 2");
  EXPECT_EQ(briefs(joined->patches), (std::vector<std::string>{"set z 0 -> 9"}));
}

TEST(PatchBaselineDagProtocol, CachesGiveTheResultsOfAFreshComputation) {
  ::kelm::testing::TempDir dir;
  const std::vector<DagNode> nodes = {{"a", {}, "x = 2 l = a l = b"}, {"b", {"a"}, "x = 2 l = b y = 3"}};
  const auto dag = path_dag(kPath, nodes);
  // Builds a new protocol per call, while the cache directories are the same for the calls that
  // use them, so a later run can find what an earlier one stored. The patch sets are returned with
  // the statements, because a cached diff must reproduce them as well.
  const auto run = [&](bool hashes, bool caches) {
    auto inputs = inputs_for("x = 1 l = a y = 1", dag);
    if (hashes) inputs.content_hashes = {{"a", "hash-a"}};  // b has none: it never reads the diff cache
    if (caches) {
      inputs.diff_cache = dir.path() / "diffs";
      inputs.dag_base_cache = dir.path() / "dag-base";
    }
    PatchBaselineDagProtocol protocol(std::move(inputs));
    auto root = walk(protocol, dag, nodes);
    EXPECT_TRUE(root);
    return std::make_pair(one_line(root->root.statements), protocol.accumulators().node_patch_sets);
  };
  // Computed before the counters are reset, as the reference that both cached runs must equal.
  const auto fresh = run(false, false);
  cache::reset_cache_counters();
  const auto cold = run(true, true);
  const auto after_cold = cache::read_cache_counters();
  EXPECT_EQ(after_cold.mod_diff_hits + after_cold.mod_diff_misses, 1u) << "only the node with a hash reads";
  // The temporary directory starts out empty, so the first cached run has nothing to hit.
  EXPECT_EQ(after_cold.dag_base_hits, 0u);
  EXPECT_GT(after_cold.dag_base_misses, 0u);
  const auto warm = run(true, true);
  const auto after_warm = cache::read_cache_counters();
  EXPECT_EQ(after_warm.mod_diff_hits, 1u);
  // The counters run on from the cold run, which had no base hits, so this total belongs to the
  // warm run alone: as many lookups hit now as missed before.
  EXPECT_EQ(after_warm.dag_base_hits, after_cold.dag_base_misses);
  EXPECT_EQ(cold, fresh);
  EXPECT_EQ(warm, fresh);
}

}  // namespace
}  // namespace kelm::merge::address_patch::testing
