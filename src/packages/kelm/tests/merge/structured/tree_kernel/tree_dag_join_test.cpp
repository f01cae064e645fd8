/*
 * Runs TreeDagProtocol over small scripts, from parsed text to the joined state. A JoinCase parses
 * a base, observes each parent over it with effective_node, and its join() hands the stored states
 * to the protocol together with a conflict handler. The tests then vary the handler's answers, the
 * final flag, the vanilla mode or the tree join, and read back statements, conflicts, selections
 * and lineage. Observation happens in the constructor, so changes made to a JoinCase's base,
 * states or fields afterwards reach later joins but not the states already observed.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../planning/dag_fixture.h"
#include "lineage_fixture.h"
#include "kelm/merge/planning/dag_pipeline/dag_pipeline.h"
#include "kelm/merge/structured/tree_kernel/root_lineage.h"
#include "kelm/merge/structured/tree_kernel/tree_dag_protocol.h"
#include "scripted_handler.h"

namespace kelm::merge::structured::tree_kernel {
namespace {

using namespace testing;
using planning::dag_pipeline::DagJoinInput;
using planning::dag_pipeline::EffectiveNodeInput;
namespace view = resolution::conflict_view;

// Protocol fields hold pointers to these two adapters, so they live at namespace scope and outlast
// each JoinCase and its copies.
const WholeFileAdapter kJoinWholeFile;
const ClausewitzFileJoin kJoinClausewitz;

// One contributor: the node id doubles as its mod id, and the text is its whole version of the
// file rather than a patch to the base.
struct Parent {
  std::string node;
  std::string text;
  std::uint64_t precedence;
};

// A join of parents observed over one base through the clausewitz-file join.
struct JoinCase {
  TreeDagProtocol::Fields fields;
  planning::dag::PathDag dag;
  SemanticMergeComputation base;
  // This list, `states` and `precedences` run in parallel: index i describes the same parent in
  // all three, and join() relies on that.
  std::vector<std::string> nodes;
  std::vector<SemanticMergeComputation> states;
  std::vector<std::uint64_t> precedences;

  JoinCase(std::string_view base_text, const std::vector<Parent>& parents, std::uint8_t vanilla_mode = 0) {
    // Observations run without a conflict handler; join() supplies one per call. The flag before
    // the mode is true for mode 0 alone, the mode in which SharedBase expects an empty base to be
    // refused.
    fields = {&kJoinClausewitz, &plain_policy(), &kJoinWholeFile, {}, nullptr, vanilla_mode == 0, vanilla_mode};
    dag = planning::testing::make_path_dag({});
    dag.path = std::string(kPlainPath);
    const FileStatements file = script(base_text);
    base.statements = file.statements;
    base.lineage = *vanilla_root_lineage(kJoinWholeFile, file, plain_policy());
    const TreeDagProtocol observer(fields);
    for (const Parent& p : parents) {
      game::eu4::script::ParsedScriptFile contributor;
      contributor.mod_id = p.node;
      contributor.ast = script(p.text);
      auto state = observer.effective_node(
          EffectiveNodeInput<SemanticMergeComputation>{p.node, base, contributor, p.precedence, false});
      // An ASSERT cannot be used in a constructor, so a failed observation is recorded as a test
      // failure and an empty state takes its place below, which keeps the three lists the same
      // length.
      EXPECT_TRUE(state) << state.error();
      nodes.push_back(p.node);
      states.push_back(state ? std::move(*state) : SemanticMergeComputation{});
      precedences.push_back(p.precedence);
    }
  }

  std::expected<SemanticMergeComputation, std::string> join(resolution::conflict_handler::ConflictHandler* handler,
                                                            bool final_join = false) const {
    // The handler goes into a copy of the fields, so join() stays const and one JoinCase can be
    // joined repeatedly with different handlers.
    TreeDagProtocol::Fields f = fields;
    f.conflict_handler = handler;
    const planning::dag_join::SharedAncestry ancestry{nodes, {}, final_join};
    DagJoinInput<SemanticMergeComputation> input{{}, ancestry, dag, base};
    // Revisions go in the order the parents were listed, not sorted by precedence;
    // EqualPrecedenceOrdersByNodeIdBytes depends on this to show that the protocol does the
    // ordering.
    for (std::size_t i = 0; i < nodes.size(); ++i) input.revisions.push_back({nodes[i], states[i], precedences[i]});
    return TreeDagProtocol(f).join(std::move(input));
  }
};

// Renders top-level statements on one line with a space after each, the last included, which is
// why expected texts such as "a=2 b=2 " end in a space. Blocks shrink to {..}, so differences
// inside them do not show.
std::string text_of(const std::vector<game::eu4::script::parser::AstStatement>& statements) {
  std::string out;
  for (const auto& s : statements)
    out += fmt::format("{}={} ", s.key(), s.value().is_block() ? "{..}" : std::string(s.value().scalar().text()));
  return out;
}

// Over the base "a = 1, b = 1", kApart has mod1 change a and mod2 change b, which merges without a
// conflict. In kClash both change a, to 2 and to 3, and leave b alone, which gives exactly one
// conflict.
const std::vector<Parent> kApart = {{"mod1", "a = 2\nb = 1", 10}, {"mod2", "a = 1\nb = 2", 20}};
const std::vector<Parent> kClash = {{"mod1", "a = 2\nb = 1", 10}, {"mod2", "a = 3\nb = 1", 20}};

TEST(TreeDagJoin, ParentsEditingDifferentPlacesMergeAndKeepTheirLineage) {
  const JoinCase j("a = 1\nb = 1", kApart);
  ScriptedHandler handler(2);
  const auto joined = j.join(&handler);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(text_of(joined->statements), "a=2 b=2 ");
  EXPECT_TRUE(joined->conflicts.empty());
  // With no conflicts the handler still hears one position, 0 of 0.
  EXPECT_EQ(handler.positions, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
  ASSERT_EQ(joined->merge_evidence.size(), 1u);
  // The two deltas come from the two observations, one per parent.
  ASSERT_EQ(joined->contributor_deltas.size(), 2u) << "the join adds no delta of its own";
  const PartitionLineage& file = joined->lineage.at(PartitionKey::file());
  // Origins follow the value that won: a=2 traces back to mod1 and b=2 to mod2, each with its
  // precedence after the @.
  EXPECT_EQ(origins_of(file, value_at(*file.tree, "a")), "mod1@10");
  EXPECT_EQ(origins_of(file, value_at(*file.tree, "b")), "mod2@20");
}

// Lowering the inputs, matching the revisions and lowering the candidates' partitions run side by
// side; the join they give is the one a single thread gives, open conflicts and candidates alike.
TEST(TreeDagJoin, ThreadCountDoesNotChangeTheJoin) {
  const std::string base = "a = { x = 1 y = 1 }\nb = { x = 1 }\nc = 1\nd = { list = { p q } }";
  // Mixes edits that clash with edits that do not: a/x gets three different values and c two,
  // while a/y, b/x and b/z are each touched by one mod. The list in d is edited three ways.
  const std::vector<Parent> parents = {
      {"mod1", "a = { x = 2 y = 1 }\nb = { x = 1 }\nc = 2\nd = { list = { p q r } }", 10},
      {"mod2", "a = { x = 3 y = 2 }\nb = { x = 4 }\nc = 3\nd = { list = { q } }", 20},
      {"mod3", "a = { x = 4 y = 1 }\nb = { x = 1 z = 1 }\nc = 1\nd = { list = { p q s } }", 30},
  };
  const JoinCase j(base, parents);
  const auto run_on = [&](int threads) {
    // Parallel work started inside execute() stays in this arena, so its size caps the threads the
    // join can use; with 1 the calling thread does everything.
    tbb::task_arena arena(threads);
    std::expected<SemanticMergeComputation, std::string> out;
    arena.execute([&] { out = j.join(nullptr); });
    return out;
  };
  const auto one = run_on(1);
  const auto eight = run_on(8);
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(eight) << eight.error();
  EXPECT_EQ(one->statements, eight->statements);
  // Without an open conflict the comparison below would hold trivially between two empty lists.
  ASSERT_FALSE(one->conflicts.empty());
  EXPECT_EQ(one->conflicts, eight->conflicts);
  // Makes sure the equality above compared rendered statements and not just absent ones.
  EXPECT_TRUE(std::ranges::any_of(one->conflicts, [](const SemanticConflict& c) {
    return std::ranges::any_of(c.candidates, [](const ConflictCandidate& k) { return k.statement.has_value(); });
  })) << "candidates are rendered";
  const PartitionLineage& a = one->lineage.at(PartitionKey::file());
  const PartitionLineage& b = eight->lineage.at(PartitionKey::file());
  EXPECT_EQ(a.node_contributors, b.node_contributors);
  EXPECT_EQ(a.node_origins, b.node_origins);
}

// The join renders candidates from the partitions the walk lowered already (the base game's and
// each node's): they must be the ones it would lower itself, the widths of their numbers
// included. What a join returns holds no partitions and no matchings: its statements are the
// merge's.
TEST(TreeDagJoin, CandidatesFromTheWalksPartitionsAreTheJoinsOwn) {
  const std::string base_text = "a = { x = 1.500 y = 1 }\nb = 1";
  // The clash is on a/x alone, 2.250 against 3.000; b is changed by mod1 only. Trailing zeros are
  // used throughout because a number rendered at the wrong width, 2.25 for instance, would then
  // differ.
  JoinCase walked(base_text, {{"mod1", "a = { x = 2.250 y = 1 }\nb = 2", 10}, {"mod2", "a = { x = 3.000 y = 1 }\nb = 1", 20}});
  const FileStatements file = script(base_text);
  // The JoinCase constructor does not record what it lowers for the base, so the test fills in the
  // path and the partitions itself; the call on the next line is made for its last argument.
  walked.base.lowered.path = file.path;
  (void)vanilla_root_lineage(kJoinWholeFile, file, plain_policy(), &walked.base.lowered.partitions);
  // Copied after the base's partitions are in place, so the two cases differ in nothing but the
  // lowered data cleared from the copy.
  JoinCase lowering_again = walked;
  lowering_again.base.lowered = {};
  for (SemanticMergeComputation& state : lowering_again.states) {
    // If the states held no partitions to begin with, clearing them would change nothing and both
    // joins would take the same route.
    ASSERT_FALSE(state.lowered.partitions.empty()) << "the observation keeps what it lowered";
    state.lowered = {};
  }

  const auto taken = walked.join(nullptr);
  const auto own = lowering_again.join(nullptr);
  ASSERT_TRUE(taken) << taken.error();
  ASSERT_TRUE(own) << own.error();
  ASSERT_FALSE(taken->conflicts.empty());
  EXPECT_EQ(taken->conflicts, own->conflicts);
  EXPECT_TRUE(std::ranges::any_of(taken->conflicts, [](const SemanticConflict& c) {
    return c.base_statement.has_value() &&
           std::ranges::all_of(c.candidates, [](const ConflictCandidate& k) { return k.statement.has_value(); });
  })) << "candidates and the base game's statement are rendered";
  EXPECT_TRUE(taken->lowered.partitions.empty());
  EXPECT_TRUE(taken->observed.empty());
}

// The base text is empty and each mod adds one statement. Mode 0 refuses that in both kinds of
// join, and the message names which kind it was; modes 1 and 2 accept the empty base.
TEST(TreeDagJoin, SharedBase) {
  struct Case {
    std::uint8_t vanilla_mode;
    bool final_join;
    const char* error;  // empty: the join proceeds
  };
  const std::vector<Case> cases = {
      {0, false, "tree merge unsupported for common/kelm_test/things.txt intermediate join: a non-empty shared base is required"},
      {0, true, "tree merge unsupported for common/kelm_test/things.txt final join: a non-empty shared base is required"},
      {1, false, ""},
      {2, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vanilla_mode) + (c.final_join ? " final" : " intermediate"));
    const JoinCase j("", {{"mod1", "a = 1", 10}, {"mod2", "b = 1", 20}}, c.vanilla_mode);
    ScriptedHandler handler(2);
    const auto joined = j.join(&handler, c.final_join);
    if (*c.error) {
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error(), c.error);
    } else {
      ASSERT_TRUE(joined) << joined.error();
      EXPECT_EQ(joined->contributor_deltas.size(), 2u);
    }
  }
}

// The parents are listed as "a", "B" with the same precedence, yet the handler must see "B" first:
// its byte 0x42 sorts before 0x61. A comparison that ignores case, or one that keeps the input
// order, would give "a" first.
TEST(TreeDagJoin, EqualPrecedenceOrdersByNodeIdBytes) {
  const JoinCase j("a = 1", {{"a", "a = 2", 10}, {"B", "a = 3", 10}});
  ScriptedHandler handler(1);
  const auto joined = j.join(&handler);
  ASSERT_TRUE(joined) << joined.error();
  // This handler has no answers scripted, so the one conflict is offered first as metadata, then
  // once as a full view, and stays open.
  ASSERT_EQ(handler.metadata.size(), 1u);
  EXPECT_EQ(handler.metadata[0].candidates,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"B", 10}, {"a", 10}}));
  ASSERT_EQ(handler.views.size(), 1u) << "no decision from metadata asks with the full view";
  ASSERT_EQ(joined->conflicts.size(), 1u);
}

TEST(TreeDagJoin, BaseEntriesStay) {
  JoinCase j("a = 1\nb = 1", kApart);
  // Added after the parents were observed, so the parent states do not hold these entries; they
  // can reach the result only through the base passed to the join.
  j.base.resolved_conflict_ids.push_back("earlier");
  j.base.handler_resolutions.push_back({"x", "prefer", std::nullopt, std::nullopt});
  ScriptedHandler handler(2);
  const auto joined = j.join(&handler);
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->resolved_conflict_ids, std::vector<std::string>{"earlier"});
  EXPECT_EQ(joined->handler_resolutions.size(), 1u);
}

// Puts the same single conflict, kClash on a, to handlers that differ in capability and answer,
// and checks where each answer leaves its trace: statements, open conflicts, rule records, exact
// selections or file selections.
TEST(TreeDagJoin, ConflictAnswers) {
  using Kind = FileSelection::Kind;
  const view::RuleDecision record{"a", "why", std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    std::uint32_t capability;
    std::optional<view::ConflictResolution> answer;
    // A null pointer leaves the statements unchecked, as in the rows where the conflict stays open
    // or a whole file is chosen.
    const char* statements;  // of the intermediate join
    std::size_t open;
    std::size_t records;
    std::size_t exact;
    std::optional<FileSelection> file;
  };
  const std::vector<Case> cases = {
      {"capability 0 asks nothing", 0, view::PreferCandidate{0, record}, nullptr, 1, 0, 0, {}},
      {"metadata prefers the first", 1, view::PreferCandidate{0, record}, "a=2 b=1 ", 0, 1, 1, {}},
      {"view prefers the second", 2, view::PreferCandidate{1, record}, "a=3 b=1 ", 0, 1, 1, {}},
      {"an index out of range drops its record", 2, view::PreferCandidate{2, record}, nullptr, 1, 0, 0, {}},
      {"defer keeps its record", 2, view::Defer{record}, nullptr, 1, 1, 0, {}},
      {"live file", 2, view::UseLiveFile{"m/x.txt"}, nullptr, 0, 0, 0, FileSelection{Kind::OtherFile, "m/x.txt"}},
      {"frozen file", 2, view::UseFile{"m/y.txt"}, nullptr, 0, 0, 0, FileSelection{Kind::UseFile, "m/y.txt"}},
      {"keep existing", 2, view::KeepExisting{}, nullptr, 0, 0, 0, FileSelection{Kind::KeepExisting, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JoinCase j("a = 1\nb = 1", kClash);
    // A handler of capability 1 answers from metadata, so its answer goes in the third argument;
    // the others get theirs as the scripted answer to a full view. The row with capability 0 has
    // an answer too, which must go unused.
    ScriptedHandler handler = c.capability == 1 ? ScriptedHandler(1, {}, c.answer)
                                                : ScriptedHandler(c.capability, {*c.answer});
    const auto joined = j.join(&handler);
    ASSERT_TRUE(joined) << joined.error();
    // Progress runs from 0 of 1 to 1 of 1 in every row, also where the conflict ends up open, so
    // it counts conflicts handled and not conflicts resolved.
    EXPECT_EQ(handler.positions, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}}));
    if (c.statements) {
      EXPECT_EQ(text_of(joined->statements), c.statements);
    }
    EXPECT_EQ(joined->conflicts.size(), c.open);
    EXPECT_EQ(joined->handler_resolutions.size(), c.records);
    EXPECT_EQ(joined->exact_selections.size(), c.exact);
    // There is one conflict in total, so it is either open or resolved: open 0 gives one resolved
    // id, open 1 gives none. A deferred conflict therefore keeps its rule record without counting
    // as resolved.
    EXPECT_EQ(joined->resolved_conflict_ids.size(), 1 - c.open);
    if (c.file) {
      EXPECT_EQ(joined->file_selections, std::vector<FileSelection>{*c.file});
    } else {
      EXPECT_TRUE(joined->file_selections.empty());
    }
    // An unresolved conflict still has to list both candidates, in ascending precedence.
    if (c.open == 1) {
      const SemanticConflict& open = joined->conflicts[0];
      ASSERT_EQ(open.candidates.size(), 2u);
      EXPECT_EQ(open.candidates[0].label, "mod1");
      EXPECT_EQ(open.candidates[1].label, "mod2");
    }
  }
}

// An abort becomes the error of the whole join, naming the file and the path of the conflict being
// asked about; no partial state is returned.
TEST(TreeDagJoin, AbortEndsTheJoin) {
  const JoinCase j("a = 1\nb = 1", kClash);
  ScriptedHandler handler(2, {view::Abort{}});
  const auto joined = j.join(&handler);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), "conflict handler aborted tree merge for common/kelm_test/things.txt at a");
}

TEST(TreeDagJoin, TwoPreferencesOneReplay) {
  const JoinCase j("a = 1\nb = 1", {{"mod1", "a = 2\nb = 2", 10}, {"mod2", "a = 3\nb = 3", 20}});
  // Conflicts are asked about in the order a, b. Index 1 takes mod2's 3 for a and index 0 takes
  // mod1's 2 for b, hence "a=3 b=2". Different indexes make a swapped or shared answer visible.
  ScriptedHandler handler(2, {view::PreferCandidate{1, std::nullopt}, view::PreferCandidate{0, std::nullopt}});
  const auto joined = j.join(&handler);
  ASSERT_TRUE(joined) << joined.error();
  ASSERT_EQ(handler.views.size(), 2u);
  EXPECT_EQ(joined->exact_selections.size(), 2u);
  EXPECT_TRUE(joined->conflicts.empty());
  EXPECT_EQ(text_of(joined->statements), "a=3 b=2 ");
}

// A parent state may arrive with an open conflict for the same place. Such a record must give way
// to the one this join builds, or vanish if this join resolves the conflict.
TEST(TreeDagJoin, AConflictAParentCarriedIsReplacedOrDropped) {
  JoinCase j("a = 1\nb = 1", kClash);
  // Capability 0 asks nothing, so the conflict stays open and the join yields a genuine record to
  // plant in a parent.
  ScriptedHandler deferring(0);
  const auto first = j.join(&deferring);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->conflicts.size(), 1u);
  SemanticConflict carried = first->conflicts[0];
  // The changed reason tells the planted record apart from a rebuilt one; the rest of it stays as
  // the join made it.
  carried.reason = "carried";
  j.states[0].conflicts.push_back(carried);

  ScriptedHandler again(0);
  const auto reported = j.join(&again);
  ASSERT_TRUE(reported) << reported.error();
  ASSERT_EQ(reported->conflicts.size(), 1u);
  EXPECT_NE(reported->conflicts[0].reason, "carried") << "the record built by this join";

  // Resolving the conflict must clear the carried copy too, although the parent's state still
  // lists it.
  ScriptedHandler keeping(2, {view::KeepExisting{}});
  const auto kept = j.join(&keeping);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_TRUE(kept->conflicts.empty());
}

// The Clausewitz-file join whose final list gains "final = 7", so that a join's choice of list
// shows; with `ignore_selections` a replay merges as if nothing had been selected.
class MarkingJoin final : public TreeJoinProtocol {
 public:
  bool ignore_selections = false;

  std::string_view kind_name() const override { return kJoinClausewitz.kind_name(); }
  bool merges_definitions() const override { return false; }
  std::expected<TreeJoinOutput, std::string> merge_n_way(const TreeMergeRequest& request,
                                                         std::span<const FileStatements* const> revisions,
                                                         const policy::ContentFamilyMergePolicy& policy,
                                                         std::span<const ExactSelection> selections,
                                                         const FactRecorder* recorder = nullptr) const override {
    // Both the first merge and a replay pass through here. The wrapper forwards everything but, on
    // request, the selections, so any difference in the result comes from that or from the added
    // statement.
    auto out = kJoinClausewitz.merge_n_way(request, revisions, policy,
                                           ignore_selections ? std::span<const ExactSelection>() : selections,
                                           recorder);
    // The statement's texts point into the parsed file, which must outlive it.
    static const FileStatements mark = script("final = 7");
    // An error passes through unmarked.
    if (out) out->statements.push_back(mark.statements.front());
    return out;
  }
};

TEST(TreeDagJoin, OnlyTheFinalJoinTakesTheFinalList) {
  const MarkingJoin marking;
  JoinCase j("a = 1\nb = 1", kApart);
  // Set after construction, so the parents were observed with the plain join and the mark can come
  // from the join step alone.
  j.fields.tree_join = &marking;
  for (const bool final_join : {false, true}) {
    SCOPED_TRACE(final_join ? "final" : "intermediate");
    ScriptedHandler handler(2);
    const auto joined = j.join(&handler, final_join);
    ASSERT_TRUE(joined) << joined.error();
    // The tree join returns the mark both times, yet the intermediate result must lack it: its
    // statements are not taken from the list the tree join returns.
    EXPECT_EQ(text_of(joined->statements), final_join ? "a=2 b=2 final=7 " : "a=2 b=2 ");
  }
}

// The handler picks candidate 1, but the replay merges without that selection and a is in conflict
// again. The join must then fail with the policy path instead of returning a state that claims the
// conflict was resolved.
TEST(TreeDagJoin, ASelectionTheReplayLeavesOpenFailsTheJoin) {
  MarkingJoin stale;
  stale.ignore_selections = true;
  JoinCase j("a = 1\nb = 1", kClash);
  j.fields.tree_join = &stale;
  ScriptedHandler handler(2, {view::PreferCandidate{1, std::nullopt}});
  const auto joined = j.join(&handler);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(), "exact source selection did not resolve policy at a");
}

// Origins and candidates are numbered differently: origin 0 is the base's value 1, which is not
// offered as a candidate. Candidate 0 therefore maps to origin 1, from revision 1, which is mod1,
// and the joined text shows its a=2.
TEST(TreeDagJoin, CandidateZeroIsTheFirstOriginOfAContributor) {
  const JoinCase j("a = 1\nb = 1", kClash);
  ScriptedHandler handler(2, {view::PreferCandidate{0, std::nullopt}});
  const auto joined = j.join(&handler);
  ASSERT_TRUE(joined) << joined.error();
  ASSERT_EQ(joined->exact_selections.size(), 1u);
  const ExactSelection& selection = joined->exact_selections[0];
  ASSERT_FALSE(selection.conflict.origins.empty());
  ASSERT_EQ(selection.conflict.origins[0].input.revision, 0u) << "the base's value comes first";
  EXPECT_EQ(selection.selected, selection.conflict.origins[1]);
  EXPECT_EQ(selection.selected.input.revision, 1u);
  EXPECT_EQ(text_of(joined->statements), "a=2 b=1 ");
}

}  // namespace
}  // namespace kelm::merge::structured::tree_kernel
