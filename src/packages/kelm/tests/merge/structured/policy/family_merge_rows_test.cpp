// The N-way merge of a base and two revisions under the merge policies of real content families.

#include <gtest/gtest.h>

#include <algorithm>

#include "kelm/merge/kernel/nway_merge/merge_nway_trees.h"
#include "merge/kernel/nway_merge/merged_text.h"
#include "merge/kernel/table_tree_policy.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::structured::policy {
namespace {

using kernel::RevisionId;
using kernel::conflict::BoundConflict;
using kernel::conflict::ConflictKind;
using kernel::conflict::ExactConflictDecision;
using kernel::nway_merge::NWayMergeOutput;
using kernel::tree::NormalizedTree;

// Holds what one merge needs in an order that matters: members are initialized as declared, and
// the policy must exist before the base is lowered with it. The list points into `revisions`, so a
// copy of this struct would still refer to the trees of the original.
struct FamilyInputs {
  ContentFamilyMergePolicy policy;
  NormalizedTree base;
  std::vector<NormalizedTree> revisions;
  kernel::nway_policy::RevisionList list;

  FamilyInputs(std::string_view game_path, std::string_view base_text, const std::vector<std::string_view>& texts)
      : policy(family_merge_policies(game_path)), base(kernel::testing::lower(base_text, policy)) {
    for (std::string_view t : texts) revisions.push_back(kernel::testing::lower(t, policy));
    // The list is filled only after the last tree is in place, since growing the vector could move
    // the trees it points to. Revisions are numbered from 1 in the order of the texts, so the
    // second text is revision 2.
    for (std::size_t i = 0; i < revisions.size(); ++i) list.emplace_back(&revisions[i], static_cast<RevisionId>(i + 1));
  }

  // The inputs are only read, so one object can be merged again with decisions and the second run
  // starts from the same trees. Without decisions, contested places are reported in the output's
  // conflicts.
  NWayMergeOutput merge(std::span<const ExactConflictDecision> decisions = {}) const {
    auto out = kernel::nway_merge::merge_nway_trees(base, list, policy, decisions);
    EXPECT_TRUE(out) << out.error().display();
    return std::move(*out);
  }
};

// The messages keep the order of the conflicts, so a comparison with a list checks their number
// and order as well as their wording.
std::vector<std::string> messages(const NWayMergeOutput& out) {
  std::vector<std::string> m;
  for (const BoundConflict& c : out.conflicts) m.push_back(c.message);
  return m;
}

TEST(FamilyMergeRowsTest, Rows) {
  // `path` is never opened; it only selects the family's policy. An empty `conflicts` list is
  // itself an expectation: the merge must report none.
  struct Row {
    std::string name;
    std::string_view path;
    std::string_view base;
    std::vector<std::string_view> revisions;
    std::string merged;
    std::vector<std::string> conflicts;
  };
  // Under the ideas policy the base value 1 with revisions 2 and 3 gives 1 + 1 + 2 = 4. The
  // contested NOT still yields a merged text, in which the later revision's NOR stands, so the
  // message is the only sign that DAN was passed over.
  const std::vector<Row> rows = {
      {"equal items two mods add under a union rule appear once",
       "history/countries/SWE - Sweden.txt",
       "leader_names = { Adam Bertil }",
       {"leader_names = { Adam Bertil Carl }", "leader_names = { Adam Bertil Carl }"},
       "leader_names = { Adam Bertil Carl }",
       {}},
      {"equal assignments two mods add under a union rule appear once",
       "history/countries/SWE - Sweden.txt",
       "monarch_names = { \"Karl #0\" = 10 }",
       {"monarch_names = { \"Karl #0\" = 10 \"Erik #0\" = 5 }", "monarch_names = { \"Karl #0\" = 10 \"Erik #0\" = 5 }"},
       "monarch_names = { \"Karl #0\" = 10 \"Erik #0\" = 5 }",
       {}},
      {"an edit wins over a removal",
       "interface/test.gui",
       "guiTypes = { windowType = { name = w size = { x = 1 } } }",
       {"guiTypes = { windowType = { name = w } }", "guiTypes = { windowType = { name = w size = { x = 2 } } }"},
       "guiTypes = { windowType = { name = w size = { x = 2 } } }",
       {}},
      // Kept class by class, the `limit` that only one revision removed would go and the edited
      // effect would render without its guard.
      {"a chain an edit keeps against its removal comes whole from the edit",
       "events/test.txt",
       "e = { o = { n = 1 if = { limit = { h = yes } r = { limit = { a = h } s = { t = p l = j } } } } }",
       {"e = { o = { n = 1 } }", "e = { o = { n = 1 if = { limit = { h = yes } r = { limit = { a = h } s = { t = p l = k } } } } }"},
       "e = { o = { n = 1 if = { limit = { h = yes } r = { limit = { a = h } s = { t = p l = k } } } } }",
       {}},
      {"ideas add up the changes of diverging numbers",
       "common/ideas/test.txt",
       "g = { a = { tax = 1 } }",
       {"g = { a = { tax = 2 } }", "g = { a = { tax = 3 } }"},
       "g = { a = { tax = 4 } }",
       {}},
      {"a negated block changed differently is contested",
       "decisions/test.txt",
       "country_decisions = { d = { potential = { NOT = { tag = SWE } } } }",
       {"country_decisions = { d = { potential = { NOT = { tag = DAN } } } }",
        "country_decisions = { d = { potential = { NOT = { tag = NOR } } } }"},
       "country_decisions = { d = { potential = { NOT = { tag = NOR } } } }",
       {"2 revisions changed negated block `NOT` differently"}},
      {"a negated block changed alike is not",
       "decisions/test.txt",
       "country_decisions = { d = { potential = { NOT = { tag = SWE } } } }",
       {"country_decisions = { d = { potential = { NOT = { tag = DAN } } } }",
        "country_decisions = { d = { potential = { NOT = { tag = DAN } } } }"},
       "country_decisions = { d = { potential = { NOT = { tag = DAN } } } }",
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FamilyInputs inputs(row.path, row.base, row.revisions);
    const NWayMergeOutput out = inputs.merge();
    // The merged tree is compared as rendered text, so the order of the statements matters too.
    EXPECT_EQ(kernel::testing::merged_text(out.merged), row.merged);
    EXPECT_EQ(messages(out), row.conflicts);
  }
}

// Settles a reported conflict by naming the revision to take, then merges the same inputs again.
// The default outcome would be NOR from revision 2, so choosing revision 1 makes the effect of the
// decision visible.
TEST(FamilyMergeRowsTest, ExactDecisionOnAContestedNegatedBlock) {
  const FamilyInputs inputs("decisions/test.txt", "country_decisions = { d = { potential = { NOT = { tag = SWE } } } }",
                            {"country_decisions = { d = { potential = { NOT = { tag = DAN } } } }",
                             "country_decisions = { d = { potential = { NOT = { tag = NOR } } } }"});
  const NWayMergeOutput run = inputs.merge();
  // This must stop the test on failure, because the next line takes a reference to the first
  // conflict.
  ASSERT_EQ(run.conflicts.size(), 1u);
  const BoundConflict& contested = run.conflicts.front();
  EXPECT_EQ(contested.kind, ConflictKind::Policy);
  // The path runs from the outermost key down to the NOT block. It stops there and does not go on
  // to `tag`, since the block is contested as a whole.
  EXPECT_EQ(contested.path, (std::vector<std::string>{"country_decisions", "d", "potential", "NOT"}));
  // The origins are searched by revision number, so the test does not rely on the order in which
  // the conflict lists them.
  const auto first = std::find_if(contested.origins.begin(), contested.origins.end(),
                                  [](const auto& o) { return o.input.revision == 1; });
  ASSERT_NE(first, contested.origins.end());
  // The decision carries the conflict as reported together with one of its own origins, so it can
  // only come from an earlier run.
  const ExactConflictDecision take_first{contested, *first};
  const NWayMergeOutput decided = inputs.merge(std::span(&take_first, 1));
  // DAN replaces NOR in the text, and the check after it makes sure that the settled conflict is
  // no longer reported.
  EXPECT_EQ(kernel::testing::merged_text(decided.merged),
            "country_decisions = { d = { potential = { NOT = { tag = DAN } } } }");
  EXPECT_TRUE(decided.conflicts.empty());
}

}  // namespace
}  // namespace kelm::merge::structured::policy
