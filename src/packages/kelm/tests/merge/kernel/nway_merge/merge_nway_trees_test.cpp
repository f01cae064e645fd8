/*
 * Runs the whole N-way merge on small scripts and checks the merged text, the open conflicts and
 * the errors it returns. Scripts are lowered to trees, numbered and merged; where control flow
 * matters, a second step adds conflicts over chains and branches that revisions replaced
 * differently. The decision tests need two runs: the first gives a conflict, and one of its
 * origins is handed back as a decision to a merge of the same or deliberately altered inputs. The
 * remaining tests cover the matching bound, ambiguities when one revision alone changed something,
 * and matchings supplied by the caller.
 */
#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>

#include "merge/kernel/nway_fixture.h"
#include "kelm/merge/kernel/matching/match_trees.h"
#include "kelm/merge/kernel/nway_merge/conflict_filters.h"
#include "merge/kernel/nway_merge/merged_text.h"
#include "kelm/merge/address_patch/unique_entry_lists.h"
#include "kelm/merge/structured/control_flow/replacement_conflicts.h"

namespace kelm::merge::kernel::nway_merge {
namespace {

using conflict::BoundConflict;
using conflict::ConflictKind;
using conflict::ConflictOrigin;
using conflict::ExactConflictDecision;
using conflict::NWayMergeError;
using conflict::OriginKind;

// A base and revisions lowered from scripts, numbered from 1 in order.
struct Inputs {
  tree::NormalizedTree base;
  std::vector<tree::NormalizedTree> revisions;
  // Holds pointers into `revisions`, so a copied Inputs would still refer to the trees of the
  // original. Tables that share one therefore keep a reference to it.
  nway_policy::RevisionList list;

  Inputs(std::string_view base_text, const std::vector<std::string_view>& texts,
         const testing::TableTreePolicy& policy = testing::keyed_policy())
      : base(testing::lower(base_text, policy)) {
    // The trees are all stored before any address is taken, because a growing vector moves its
    // elements. Joining the two loops would leave dangling pointers in `list`.
    for (std::string_view t : texts) revisions.push_back(testing::lower(t, policy));
    for (std::size_t i = 0; i < revisions.size(); ++i) list.emplace_back(&revisions[i], static_cast<RevisionId>(i + 1));
  }

  std::expected<NWayMergeOutput, NWayMergeError> merge(std::span<const ExactConflictDecision> decisions = {}) const {
    return merge_nway_trees(base, list, nway_policy::UndecidedMergePolicy{}, decisions);
  }

  // The driver's run followed, as the file merge does, by the chains and branches that revisions
  // replaced differently; a decided one is not raised again.
  std::expected<NWayMergeOutput, NWayMergeError> merge_replacing(
      std::span<const ExactConflictDecision> decisions = {}) const {
    // The decisions go to both steps: the driver applies them here, and the filter below uses them
    // to hold back replacements that are already settled. An error is passed on as it is.
    auto out = merge(decisions);
    if (!out) return out;
    std::vector<BoundConflict> replaced;
    // The replacements are worked out from the merged output, so this can only follow a successful
    // run. They are collected apart from the driver's conflicts and bound to the same inputs.
    for (auto& c : structured::control_flow::control_flow_replacement_conflicts(base, list, *out))
      address_patch::record_bound_conflict(replaced, out->inputs, std::move(c));
    // A decision is recognized by the conflict's id, which has to come out the same in this run as
    // in the one that produced the decision. What remains is appended after the driver's
    // conflicts, so the combined list need not be in id order.
    for (BoundConflict& c : replaced)
      if (std::none_of(decisions.begin(), decisions.end(),
                       [&](const ExactConflictDecision& d) { return d.conflict.node_id == c.node_id; }))
        out->conflicts.push_back(std::move(c));
    return out;
  }
};

TEST(MergeNWayTreesTest, RevisionListErrors) {
  const tree::NormalizedTree t = testing::lower("a = 1");
  struct Case {
    std::string name;
    nway_policy::RevisionList revisions;
    std::string error;
  };
  // The last list has a repeated 2 and, after it, a 0; the repeat is the one reported.
  const std::vector<Case> cases = {
      {"no revision", {}, "an N-way merge requires at least one non-base revision"},
      {"revision 0", {{&t, 1}, {&t, 0}}, "revision 0 is reserved for the merge base"},
      {"a repeated number", {{&t, 2}, {&t, 3}, {&t, 2}, {&t, 0}}, "revision 2 appears more than once"},
  };
  for (const Case& c : cases) {
    const auto out = merge_nway_trees(t, c.revisions, nway_policy::UndecidedMergePolicy{}, {});
    // `error()` may only be read when there is no value, so a merge that succeeds has to end the
    // test here.
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().display(), c.error) << c.name;
  }
}

// Returns a reference into `out`, which must outlive it. The check is an EXPECT because gtest's
// ASSERT macros work only in functions that return void.
const BoundConflict& only_conflict(const NWayMergeOutput& out) {
  EXPECT_EQ(out.conflicts.size(), 1u);
  return out.conflicts.front();
}

// Finds the first origin that belongs to the given revision. Callers use it to pick a side of a
// conflict, as in taking revision 1's value over revision 2's.
ConflictOrigin origin_of(const BoundConflict& c, RevisionId revision) {
  const auto it = std::find_if(c.origins.begin(), c.origins.end(),
                               [&](const ConflictOrigin& o) { return o.input.revision == revision; });
  EXPECT_NE(it, c.origins.end());
  return *it;
}

// A conflict bound to this run's inputs as if a run had raised it, for decisions that a real run
// cannot lead to.
BoundConflict forged(const NWayMergeOutput& run, ConflictKind kind, std::optional<RevisionNode> location,
                     const std::vector<conflict::RevisionOrigin>& origins) {
  // Kind, location and origins are what the decision checks look at; the message is only a label.
  conflict::Conflict c = conflict::Conflict::make(kind, std::nullopt, location, {}, {}, "forged");
  for (const conflict::RevisionOrigin& o : origins) c.with_origin(o);
  // Binding needs the input ids of an actual run. With them the forged conflict passes as current
  // for the same inputs, and a decision on it fails for the reason under test, not for being
  // stale.
  std::vector<MergeInputId> inputs;
  for (const auto& [r, input] : run.inputs) inputs.push_back(input);
  return conflict::bind_conflict_to_inputs(std::move(c), inputs);
}

TEST(MergeNWayTreesTest, ExactDecisions) {
  // Revision 3 changes nothing that the conflict on `a` touches.
  const Inputs first("a = 1 b = 2", {"a = 2 b = 2", "a = 3 b = 2", "a = 1 b = 2 z = 1"});
  // Revisions 1 and 2 set `a` to 2 and 3, which is the one conflict here; the `z` added by
  // revision 3 merges without any.
  const auto run = first.merge();
  ASSERT_TRUE(run);
  const BoundConflict& divergent = only_conflict(*run);
  ASSERT_EQ(divergent.kind, ConflictKind::Policy);
  const ExactConflictDecision take_first{divergent, origin_of(divergent, 1)};
  const std::string id = conflict::display_conflict_id(divergent.node_id);

  {
    SCOPED_TRACE("the decided conflict is left out and its source taken");
    const auto out = first.merge(std::span(&take_first, 1));
    ASSERT_TRUE(out) << out.error().display();
    // Undecided, the later revision's 3 would stand in for `a`. The decision puts 2 there, and
    // revision 3's `z = 1` still comes through.
    EXPECT_EQ(testing::merged_text(out->merged), "a = 2 b = 2 z = 1");
    EXPECT_TRUE(out->conflicts.empty());
  }
  {
    SCOPED_TRACE("the same decision twice is taken once");
    // Equal decisions on one conflict are compatible; further down, two that name different
    // sources are an error.
    const ExactConflictDecision twice[] = {take_first, take_first};
    const auto out = first.merge(twice);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->conflicts.empty());
  }

  // Revision 1 now says `a = 4`, so the input that the chosen origin came from is no longer the
  // one the decision was made on.
  const Inputs changed_input("a = 1 b = 2", {"a = 4 b = 2", "a = 3 b = 2", "a = 1 b = 2 z = 1"});
  // Only revision 3 differs, and it has no part in the conflict on `a`. The decision is stale all
  // the same, since a conflict is bound to the whole set of inputs and not just to those that
  // disagree.
  const Inputs changed_other("a = 1 b = 2", {"a = 2 b = 2", "a = 3 b = 2", "a = 1 b = 2 z = 2"});
  ExactConflictDecision not_a_candidate = take_first;
  // Revision and input stay as they were, so the decision is current; only the node number is
  // moved to one that is not among the conflict's origins.
  not_a_candidate.selected.node += 1;
  const ExactConflictDecision take_second{divergent, origin_of(divergent, 2)};
  // Each decision would be accepted alone. Together they ask for both 2 and 3 in one place.
  const ExactConflictDecision incompatible[] = {take_first, take_second};

  // Revision 1 drops `b`, which gives the forged tombstone below a real deletion to refer to.
  const Inputs one_revision("a = 1 b = 2", {"a = 1", "a = 1 b = 3"});
  const auto one_run = one_revision.merge();
  ASSERT_TRUE(one_run);
  const std::uint32_t base_b = *testing::NWayFixture::find(one_revision.base, "b");
  const conflict::RevisionOrigin b_deleted = conflict::RevisionOrigin::tombstone(1, base_b);
  // Choosing a side of an ordering conflict means taking the child order of that side's node. The
  // tombstone, added last, says that `b` is gone and so has no order to offer.
  const BoundConflict ordering =
      forged(*one_run, ConflictKind::Ordering, std::nullopt, {conflict::RevisionOrigin::of_node({0, base_b}), b_deleted});
  const ExactConflictDecision ordering_tombstone{ordering, ordering.origins.back()};

  // A revision whose root is of another kind leaves the base root unmatched in it.
  const tree::NormalizedTree other_root = *tree::NormalizedTree::from_root(tree::NodeSpec{"test.other"});
  Inputs rootless("a = 1", {"a = 2"});
  rootless.list.emplace_back(&other_root, 2);
  // Without a decision this merge succeeds, even though revision 2 has no counterpart for the base
  // root. It is the decision to delete that root which leaves nothing to build from.
  const auto rootless_run = rootless.merge();
  ASSERT_TRUE(rootless_run);
  const BoundConflict root_deleted =
      forged(*rootless_run, ConflictKind::DeleteModify, RevisionNode{0, 0},
             {conflict::RevisionOrigin::of_node({0, 0}), conflict::RevisionOrigin::tombstone(2, 0)});
  const ExactConflictDecision keep_root_tombstone{root_deleted, root_deleted.origins.back()};

  struct Case {
    std::string name;
    // A reference, so that the pointers in its revision list stay good; the inputs are locals that
    // outlive the table.
    const Inputs& inputs;
    std::vector<ExactConflictDecision> decisions;
    std::string error;
  };
  // The expected errors are put together from the ids and origins of the runs above, so the rows
  // do not depend on how ids are computed.
  const std::vector<Case> cases = {
      {"a candidate's input changed", changed_input, {take_first},
       fmt::format("conflict resolution {} references stale merge input {}", id,
                   conflict::display_input(origin_of(divergent, 1).input))},
      {"another input changed", changed_other, {take_first},
       fmt::format("conflict resolution {} references stale merge input {}", id,
                   conflict::display_input(divergent.origins.front().input))},
      {"the source is not a candidate", first, {not_a_candidate},
       fmt::format("conflict resolution {} references unknown source node {}", id,
                   conflict::display_origin(not_a_candidate.selected))},
      {"a tombstone fixes no child order", one_revision, {ordering_tombstone},
       fmt::format("conflict resolution {} references unknown source node {}",
                   conflict::display_conflict_id(ordering.node_id),
                   conflict::display_origin(ordering_tombstone.selected))},
      {"two sources for one conflict", first, {incompatible[0], incompatible[1]},
       fmt::format("conflict {} has incompatible exact source selections", id)},
      {"the base root deleted", rootless, {keep_root_tombstone}, "the merge base root has no live N-way correspondence"},
  };
  for (const Case& c : cases) {
    const auto out = c.inputs.merge(c.decisions);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().display(), c.error) << c.name;
  }
}

// One merge and what it must yield. The revisions are views of string literals, which outlive the
// table.
struct MergeRow {
  std::string name;
  std::string base;
  std::vector<std::string_view> revisions;
  std::string text;
  // Kind and message of every open conflict, in id order.
  std::vector<std::pair<ConflictKind, std::string>> conflicts;
  // Keys that the policy is to treat as entities; only the row that moves `x` between blocks names
  // any.
  std::vector<std::string> entities = {};
  // The merged text lowers to the merged tree again; not so for a branch that can never run.
  bool relowers = true;
};

void check_merge(const MergeRow& row, const testing::TableTreePolicy& policy) {
  SCOPED_TRACE(row.name);
  const Inputs inputs(row.base, row.revisions, policy);
  const auto driver = inputs.merge();
  ASSERT_TRUE(driver) << driver.error().display();
  // The order is checked on the driver's own output, since the replacement step may append
  // conflicts behind the sorted ones.
  EXPECT_TRUE(std::is_sorted(driver->conflicts.begin(), driver->conflicts.end(),
                             [](const auto& a, const auto& b) { return a.node_id < b.node_id; }));
  const auto out = inputs.merge_replacing();
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(testing::merged_text(out->merged), row.text);
  // Nodes copied from a source keep its digests; they must be what hashing the text gives.
  if (row.relowers) EXPECT_EQ(out->merged.digest(0), testing::lower(row.text, policy).digest(0));
  std::vector<std::pair<ConflictKind, std::string>> conflicts;
  for (const BoundConflict& c : out->conflicts) conflicts.emplace_back(c.kind, c.message);
  EXPECT_EQ(conflicts, row.conflicts);
  // Every merged node needs its provenance entry, root included.
  EXPECT_EQ(out->provenance.size(), out->merged.size());
  // The base counts as an input too, hence one more than the revisions.
  EXPECT_EQ(out->inputs.size(), row.revisions.size() + 1);
}

// Uses the default policy of the tables: keyed entries, the row's entities, and `tooltip` as the
// signature of a `modifier`, which the `OR` row relies on.
void check_merge(const MergeRow& row) {
  testing::TableTreePolicy policy = testing::keyed_policy(row.entities);
  policy.signature_fields.emplace("modifier", "tooltip");
  check_merge(row, policy);
}


// Base classes in these messages carry the base's pre-order node numbers. In `a = 1 b = 2` the
// root is 0, `a` is 1 with its value 2, and `b` is 3 with its value 4. Deleting `b` against an
// edit of it therefore raises two conflicts, for classes 3 and 4.
TEST(MergeNWayTreesTest, EndToEnd) {
  // In the reorder row, revision 1 puts `b` before `a` and revision 2 puts `c` before `b`, while
  // `a` comes before `c` in all three inputs. That closes the circle a, c, b, a, so the base order
  // stands and the conflict is reported. Inserts at one place make no such circle: `b` and `c`
  // both fit between `a` and `z`, and come out in revision order.
  const std::vector<MergeRow> rows = {
      {"disjoint edits", "a = 1 b = 1", {"a = 2 b = 1", "a = 1 b = 2"}, "a = 2 b = 2", {}},
      {"one edit made twice", "a = 1 b = 1", {"a = 2 b = 1", "a = 2 b = 1"}, "a = 2 b = 1", {}},
      {"divergent scalar: the later revision stands in", "a = 1", {"a = 2", "a = 3"}, "a = 3",
       {{ConflictKind::Policy, "2 revisions changed class 2 differently"}}},
      {"delete against modify", "a = 1 b = 2", {"a = 1", "a = 1 b = 3"}, "a = 1 b = 3",
       {{ConflictKind::DeleteModify, "revisions 1 deleted class 3 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 1 deleted class 4 while another revision changed it (modified)"}}},
      {"inserts at one place", "a = 1 z = 1", {"a = 1 b = 2 z = 1", "a = 1 c = 3 z = 1"}, "a = 1 b = 2 c = 3 z = 1",
       {}},
      {"reorder cycle", "a = 1 b = 2 c = 3", {"b = 2 a = 1 c = 3", "a = 1 c = 3 b = 2"}, "a = 1 b = 2 c = 3",
       {{ConflictKind::Ordering, "ordering constraints under class 0 form a cycle across 4 nodes"}}},
      {"moves to two parents: the later revision stands in", "a = { x = 1 } b = { } c = { }",
       {"a = { } b = { x = 1 } c = { }", "a = { } b = { } c = { x = 1 }"}, "a = { } b = { } c = { x = 1 }",
       {{ConflictKind::MoveMove, "revisions moved class 3 to 2 different parents"}}, {"x"}},
      // Revision 1's block takes the place of the value; its content has nowhere to go.
      {"a required slot", "a = 1", {"a = { x = 1 }", "a = 2"}, "a = 2",
       {{ConflictKind::Policy, "live class 7 is unreachable from the merged root"},
        {ConflictKind::Policy, "live class 6 is unreachable from the merged root"},
        {ConflictKind::ValueSlot, "required child slot under class 1 contains 2 divergent values"}}},
      {"equal signatures in an OR block", "OR = { modifier = { tooltip = t f = 1 } }",
       {"OR = { modifier = { tooltip = t f = 1 } modifier = { tooltip = t f = 2 } }",
        "OR = { modifier = { tooltip = t f = 1 } }"},
       "OR = { modifier = { tooltip = t f = 1 } modifier = { tooltip = t f = 2 } }",
       {{ConflictKind::DuplicateSignature, "duplicate commutative signature `t`"}}},
      {"a chain edited on one side", "if = { limit = { a = 1 } b = 1 } else = { c = 1 }",
       {"if = { limit = { a = 1 } b = 2 } else = { c = 1 }", "if = { limit = { a = 1 } b = 1 } else = { c = 1 }"},
       "if = { limit = { a = 1 } b = 2 } else = { c = 1 }", {}},
      // Canonical chains pair with the base's by their keys, and their branches by position in
      // the chain: edits of different branches merge branch by branch.
      {"a chain edited on both sides", "if = { limit = { a = 1 } b = 1 } else = { c = 1 }",
       {"if = { limit = { a = 1 } b = 2 } else = { c = 1 }", "if = { limit = { a = 1 } b = 1 } else = { c = 2 }"},
       "if = { limit = { a = 1 } b = 2 } else = { c = 2 }", {}},
      // Each base twin ties for each revision's block; the two blocks match each other.
      {"twins changed by both revisions", "b = { x = 1 } b = { x = 1 }", {"b = { x = 1 y = 2 }", "b = { x = 1 z = 3 }"},
       "b = { x = 1 y = 2 z = 3 }",
       {{ConflictKind::AmbiguousMatch, "revision 0 node 1 has 1 equally ranked revision 2 candidates at score 800000"},
        {ConflictKind::AmbiguousMatch, "revision 0 node 5 has 1 equally ranked revision 2 candidates at score 800000"},
        {ConflictKind::AmbiguousMatch, "revision 0 node 1 has 1 equally ranked revision 1 candidates at score 800000"},
        {ConflictKind::AmbiguousMatch,
         "revision 0 node 5 has 1 equally ranked revision 1 candidates at score 800000"}}},
  };
  for (const MergeRow& row : rows) check_merge(row);
}

TEST(MergeNWayTreesTest, ControlFlowChains) {
  // An undecided replacement leaves both versions in the text. In the opaque row, revision 1
  // writes `x = 2` and revision 2 writes `y = 2`, and both whole chains appear, one after the
  // other. If one revision alone replaces a chain, its version is taken without a conflict. In the
  // row with two added effects the versions are branches of one chain with the same limit `a = 1`,
  // so the second can never run; that row turns `relowers` off.
  const std::vector<MergeRow> rows = {
      // Branches pair by their effects, not their places.
      {"branches reordered", "if = { limit = { a = 1 } b = 1 } else_if = { limit = { c = 1 } d = 1 }",
       {"if = { limit = { c = 1 } d = 1 } else_if = { limit = { a = 1 } b = 1 }",
        "if = { limit = { a = 1 } b = 1 } else_if = { limit = { c = 1 } d = 2 }"},
       "if = { limit = { c = 1 } d = 2 } else_if = { limit = { a = 1 } b = 1 }", {}},
      // The `else` makes the chain complete: it no longer pairs with the base's open chain, whose
      // deletion meets the other revision's edit of the chain (1), its branch (2), block (3) and b.
      {"an else added against an edited if", "if = { limit = { a = 1 } b = 1 }",
       {"if = { limit = { a = 1 } b = 1 } else = { c = 1 }", "if = { limit = { a = 1 } b = 2 }"},
       "if = { limit = { a = 1 } b = 2 } if = { limit = { a = 1 } b = 1 } else = { c = 1 }",
       {{ConflictKind::DeleteModify, "revisions 1 deleted class 10 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 1 deleted class 11 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 1 deleted class 3 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 1 deleted class 2 while another revision changed it (modified)"},
        {ConflictKind::DeleteModify, "revisions 1 deleted class 1 while another revision changed it (modified)"},
        {ConflictKind::Policy, "2 revisions replaced control-flow chain differently"}}},
      // A new effect relabels the branch: both revisions drop the base's and insert their own.
      {"two effects added to one branch", "if = { limit = { a = 1 } b = 1 }",
       {"if = { limit = { a = 1 } b = 1 c = 1 }", "if = { limit = { a = 1 } b = 1 d = 1 }"},
       "if = { limit = { a = 1 } b = 1 c = 1 } else_if = { limit = { a = 1 } b = 1 d = 1 }",
       {{ConflictKind::Policy, "2 revisions replaced control-flow branch differently"}},
       {},
       false},
      {"one chain turned into two kinds", "if = { limit = { a = 1 } b = 1 }",
       {"if = { limit = { a = 1 } b = 1 } else = { c = 1 }", "if = { limit = { a = 1 } b = 1 dynasty = x }"},
       "if = { limit = { a = 1 } b = 1 } else = { c = 1 } if = { limit = { a = 1 } b = 1 dynasty = x }",
       {{ConflictKind::Policy, "2 revisions replaced control-flow chain differently"}}},
      // The first branch always runs, so the chain stays as written and pairs with nothing.
      {"an opaque chain edited on both sides", "if = { x = 1 } else = { y = 1 }",
       {"if = { x = 2 } else = { y = 1 }", "if = { x = 1 } else = { y = 2 }"},
       "if = { x = 2 } else = { y = 1 } if = { x = 1 } else = { y = 2 }",
       {{ConflictKind::Policy, "2 revisions replaced control-flow chain differently"}}},
      {"an opaque chain edited and deleted", "z = 1 if = { x = 1 } else = { y = 1 }",
       {"z = 1 if = { x = 2 } else = { y = 1 }", "z = 1"}, "z = 1 if = { x = 2 } else = { y = 1 }",
       {{ConflictKind::DeleteModify, "revisions 2 deleted control-flow chain while another revision replaced it"}}},
      {"an opaque chain replaced by one revision", "if = { x = 1 } else = { y = 1 }",
       {"if = { x = 2 } else = { y = 1 }", "if = { x = 1 } else = { y = 1 }"}, "if = { x = 2 } else = { y = 1 }", {}},
      {"one revision writes two chains in the place of one", "z = 1 if = { x = 1 } else = { y = 1 } w = 1",
       {"z = 1 if = { x = 2 } else = { y = 1 } if = { x = 3 } else = { y = 3 } w = 1", "z = 1 if = { x = 1 } else = { y = 1 } w = 1 v = 1"},
       "z = 1 if = { x = 2 } else = { y = 1 } if = { x = 3 } else = { y = 3 } w = 1 v = 1", {}},
      // A chain inserted away from the deleted one's place does not replace it.
      {"a new chain beside a deleted one", "z = 1 if = { x = 1 } else = { y = 1 } w = 1",
       {"if = { x = 2 } else = { y = 1 } z = 1 w = 1", "z = 1 w = 1"}, "if = { x = 2 } else = { y = 1 } z = 1 w = 1", {}},
  };
  for (const MergeRow& row : rows) check_merge(row);
}

// An exact decision on a replacement keeps the chosen node's class alone: the other revision's
// chain or branch and the base's go, and nothing is raised again.
TEST(MergeNWayTreesTest, ReplacementDecisions) {
  // Rows with the same inputs and a different choice are paired, so that each side of a conflict
  // is shown to win.
  struct Case {
    std::string name;
    std::string base;
    std::vector<std::string_view> revisions;
    // The chosen origin: a node of this revision, or the tombstone when absent.
    std::optional<RevisionId> keep;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"an opaque chain edited on both sides", "if = { x = 1 } else = { y = 1 }",
       {"if = { x = 2 } else = { y = 1 }", "if = { x = 1 } else = { y = 2 }"}, 1, "if = { x = 2 } else = { y = 1 }"},
      {"the other side of it", "if = { x = 1 } else = { y = 1 }",
       {"if = { x = 2 } else = { y = 1 }", "if = { x = 1 } else = { y = 2 }"}, 2, "if = { x = 1 } else = { y = 2 }"},
      {"two effects added to one branch", "if = { limit = { a = 1 } b = 1 }",
       {"if = { limit = { a = 1 } b = 1 c = 1 }", "if = { limit = { a = 1 } b = 1 d = 1 }"}, 2,
       "if = { limit = { a = 1 } b = 1 d = 1 }"},
      {"an else added against an edited if", "if = { limit = { a = 1 } b = 1 }",
       {"if = { limit = { a = 1 } b = 1 } else = { c = 1 }", "if = { limit = { a = 1 } b = 2 }"}, 1,
       "if = { limit = { a = 1 } b = 1 } else = { c = 1 }"},
      {"the edited if kept", "if = { limit = { a = 1 } b = 1 }",
       {"if = { limit = { a = 1 } b = 1 } else = { c = 1 }", "if = { limit = { a = 1 } b = 2 }"}, 2,
       "if = { limit = { a = 1 } b = 2 }"},
      {"an edit against a deletion, deleted", "z = 1 if = { x = 1 } else = { y = 1 }",
       {"z = 1 if = { x = 2 } else = { y = 1 }", "z = 1"}, std::nullopt, "z = 1"},
      {"an edit against a deletion, kept", "z = 1 if = { x = 1 } else = { y = 1 }",
       {"z = 1 if = { x = 2 } else = { y = 1 }", "z = 1"}, 1, "z = 1 if = { x = 2 } else = { y = 1 }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Inputs inputs(c.base, c.revisions);
    const auto run = inputs.merge_replacing();
    ASSERT_TRUE(run);
    // Picked by message, because the kind is not enough: adding an `else` against an edited `if`
    // also raises several DeleteModify conflicts on single classes, ahead of the one on the chain.
    const auto replaced = std::find_if(run->conflicts.begin(), run->conflicts.end(), [](const BoundConflict& b) {
      return b.message.find("control-flow") != std::string::npos;
    });
    ASSERT_NE(replaced, run->conflicts.end());
    // The kind is tested along with the revision because a tombstone carries a revision too,
    // namely the one that deleted the node.
    const auto chosen = std::find_if(replaced->origins.begin(), replaced->origins.end(), [&](const ConflictOrigin& o) {
      return c.keep ? o.kind == OriginKind::Node && o.input.revision == *c.keep : o.kind == OriginKind::Tombstone;
    });
    ASSERT_NE(chosen, replaced->origins.end());
    const ExactConflictDecision decision{*replaced, *chosen};
    // The second run has the same inputs as the first, as the decision would otherwise be stale.
    const auto out = inputs.merge_replacing(std::span(&decision, 1));
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(testing::merged_text(out->merged), c.text);
    // This covers the driver's conflicts as well. In the rows that add an `else`, the undecided
    // merge has five DeleteModify conflicts besides the chosen one, and the single decision has to
    // clear them too.
    EXPECT_TRUE(out->conflicts.empty());
  }
}

TEST(MergeNWayTreesTest, BoundHits) {
  // 600 blocks a side under one repeated key, none alike: too many pairs to weigh.
  std::string base, changed;
  // The base values run from 0 to 599 and the changed ones from 1000 to 1599, so no block has an
  // equal on the other side to be paired with. Doubled braces print as single ones.
  for (int i = 0; i < 600; ++i) {
    base += fmt::format("b = {{ x = {} }}\n", i);
    changed += fmt::format("b = {{ x = {} }}\n", i + 1000);
  }
  // The count is 600 times 600, that is 360000 child pairs under the two roots. Node 0 is the root
  // on both sides.
  const auto bound_message = [](int revision) {
    return fmt::format(
        "revision 0 node 0 and revision {} node 0: 360000 child pairs exceed the matching bound and were not matched "
        "by similarity",
        revision);
  };
  struct Case {
    std::string name;
    std::vector<std::string_view> revisions;
    // A set, so neither the order of the messages nor a repeated one matters.
    std::set<std::string> messages;
  };
  // In the first row revision 2 equals the base, so revision 1 is the sole change and its bound
  // message is dropped. In the second row both revisions changed, and each one's matching with the
  // base reports its own hit.
  const std::vector<Case> cases = {
      {"one revision changes", {changed, base}, {}},
      {"two revisions change", {changed, changed}, {bound_message(1), bound_message(2)}},
  };
  for (const Case& c : cases) {
    const Inputs inputs(base, c.revisions);
    const auto out = inputs.merge();
    ASSERT_TRUE(out) << c.name;
    std::set<std::string> messages;
    for (const BoundConflict& conflict : out->conflicts) {
      // Conflicts of other kinds are passed over; this test is only about the matching bound.
      if (conflict.kind != ConflictKind::AmbiguousMatch) continue;
      messages.insert(conflict.message);
      // The hit is placed at the base root, whose children were too many to compare, and not at a
      // single block.
      EXPECT_EQ(conflict.location, (RevisionNode{0, 0})) << c.name;
      EXPECT_EQ(conflict.anchor, std::nullopt) << c.name;
    }
    EXPECT_EQ(messages, c.messages) << c.name;
  }
}

TEST(MergeNWayTreesTest, AmbiguitiesOfASoleChange) {
  const tree::NormalizedTree base = testing::lower("a = 1");
  const tree::NormalizedTree two = testing::lower("a = 2");
  const tree::NormalizedTree three = testing::lower("a = 3");
  struct Case {
    std::string name;
    // Points at the three trees above, which must stay alive while the cases run.
    nway_policy::RevisionList revisions;
    const tree::NormalizedTree& merged;
    bool dropped;
  };
  // The ambiguity goes only if exactly one revision differs from the base and the merged tree
  // equals that revision. The second row breaks the latter condition: revision 1 says 2 while the
  // merge says 3. The third and fourth break the former, with two changes and with none.
  const std::vector<Case> cases = {
      {"one revision changed and was taken", {{&two, 1}, {&base, 2}}, two, true},
      {"one revision changed but the merge differs", {{&two, 1}, {&base, 2}}, three, false},
      {"two revisions changed", {{&two, 1}, {&three, 2}}, three, false},
      {"nothing changed", {{&base, 1}}, base, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case because the call edits the list in place. The Policy conflict has
    // the same members as the ambiguity, so only the kind tells them apart.
    std::vector<conflict::Conflict> conflicts = {
        conflict::Conflict::make(ConflictKind::AmbiguousMatch, std::nullopt, std::nullopt, {{0, 1}}, {}, "tie"),
        conflict::Conflict::make(ConflictKind::Policy, std::nullopt, std::nullopt, {{0, 1}}, {}, "other")};
    drop_ambiguities_of_a_sole_change(conflicts, base, c.revisions, c.merged);
    EXPECT_EQ(conflicts.size(), c.dropped ? 1u : 2u) << c.name;
    // The Policy conflict was put last and has to survive in every case, whether or not the one
    // before it is dropped.
    EXPECT_EQ(conflicts.back().kind, ConflictKind::Policy) << c.name;
  }
}

// A matching made before the merge stands in for the merge's own only where both its trees read
// the same as the merge's; one over other trees, here made empty so that taking it would show,
// leaves the merge as it is.
TEST(MergeNWayTreesTest, KnownMatchings) {
  const Inputs inputs("a = 1 b = { x = 1 } c = 3", {"a = 2 b = { x = 1 y = 2 } c = 3", "a = 1 b = { x = 2 } d = 4"});
  // The merge without supplied matchings is the yardstick for all cases.
  const auto plain = inputs.merge();
  ASSERT_TRUE(plain);
  // Boils a merge down to its text, its conflict messages and the number of edits in each
  // revision's delta, so that two runs can be compared as lists of strings.
  const auto summary = [](const NWayMergeOutput& out) {
    std::vector<std::string> lines{testing::merged_text(out.merged)};
    for (const BoundConflict& c : out.conflicts) lines.push_back(c.message);
    for (const auto& [r, delta] : out.deltas) lines.push_back(fmt::format("{} edits", delta.edits.size()));
    return lines;
  };

  // Takes a zero-based index, so `made(0)` matches the base with revision 1.
  const auto made = [&](std::size_t i) {
    return matching::match_trees(matching::kDefaultMatchOptions, inputs.base, inputs.revisions[i]);
  };
  const matching::Matching made_1 = made(0);
  const matching::Matching made_2 = made(1);
  // Equal in content to the merge's base but a different object, so a matching accepted over it
  // shows that trees are compared by what they hold and not by address.
  const tree::NormalizedTree base_copy = testing::lower("a = 1 b = { x = 1 } c = 3", testing::keyed_policy());
  // Differs from the base in one value alone, 4 for `c`, which is enough to rule a matching out.
  const tree::NormalizedTree other = testing::lower("a = 1 b = { x = 1 } c = 4", testing::keyed_policy());
  // If it were used by mistake, it would pair no nodes, and the result could hardly agree with the
  // plain run.
  const matching::Matching empty{};
  struct Case {
    std::string name;
    // An entry has pointers to the base-side tree, the revision-side tree and the matching between
    // them, all of them locals that outlive the merge.
    std::vector<KnownMatching> known;
  };
  // The second case is wrong on the base side and the third on the revision side, so each half of
  // the comparison is tried with the other half correct. Supplying a matching for only some
  // revisions, or for none that fit, is allowed.
  const std::vector<Case> cases = {
      {"the same matchings over equal copies",
       {{&base_copy, &inputs.revisions[0], &made_1}, {&base_copy, &inputs.revisions[1], &made_2}}},
      {"another base", {{&other, &inputs.revisions[0], &empty}}},
      {"another revision", {{&inputs.base, &other, &empty}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = merge_nway_trees(inputs.base, inputs.list, nway_policy::UndecidedMergePolicy{}, {}, c.known);
    ASSERT_TRUE(out);
    // Accepted or passed over, a supplied matching must not change the outcome.
    EXPECT_EQ(summary(*out), summary(*plain));
  }
}

}  // namespace
}  // namespace kelm::merge::kernel::nway_merge
