// The definition-module join: modules cut into definitions, unchanged ones copied through, changed
// ones merged alone, the whole-file fallback, selections per definition and the lines on
// standard error.

#include "kelm/merge/structured/definition_module/definition_module_join.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/merge/structured/tree_kernel/file_joins.h"
#include "merge/structured/tree_kernel/join_fixture.h"
#include "kelm/merge/structured/tree_kernel/merge_partition.h"

namespace kelm::merge::structured::definition_module {
namespace {

using game::eu4::script::emit::emit_statements;
using tree_kernel::ExactSelection;
using tree_kernel::PartitionKey;
using tree_kernel::TreeJoinOutput;
using tree_kernel::testing::inputs;
using tree_kernel::testing::plain_policy;
using tree_kernel::testing::request;
using tree_kernel::testing::script;

// The result of one join next to what it printed, since the tests check both.
struct Joined {
  std::expected<TreeJoinOutput, std::string> out;
  std::string standard_error;
};

// Capture starts before the merge and ends when the text is fetched. GoogleTest allows one capture
// of standard error at a time, so calls to this helper must not be nested.
Joined join(const tree_kernel::TreeMergeRequest& r, std::span<const ExactSelection> selections = {}) {
  ::testing::internal::CaptureStderr();
  auto out = DefinitionModuleJoin().merge_n_way(r, inputs(r), plain_policy(), selections);
  return {std::move(out), ::testing::internal::GetCapturedStderr()};
}

// Expected scripts go through the same parser and emitter as the merged statements, which leaves
// layout out of the comparison.
std::string text_of(std::string_view script_text) { return emit_statements(script(script_text).statements); }

// A definition is all the statements of one top-level key, so "a b a" counts as two definitions.
// Active definitions are those some revision changed, added or removed, and each gets one fact. In
// the whole-file fallback there is a single fact for the file, and tree_definitions is 1 although
// two definitions are active.
TEST(DefinitionModuleJoinTest, Modules) {
  struct Row {
    std::string name;
    std::string base;
    std::vector<std::string_view> revisions;
    std::string merged;
    std::vector<PartitionKey> facts;
    std::string summary;
  };
  const std::vector<Row> rows = {
      {"nothing changed: copied through, sorted by key, a comment a mod kept stays with its definition",
       "b = { x = 1 } # about a\na = { y = 2 } # about b\n",
       {"b = { x = 1 } # about a\na = { y = 2 }", "b = { x = 1 } a = { y = 2 }"},
       "# about a\na = { y = 2 } b = { x = 1 }",
       {},
       "base_definitions=2 active_definitions=0 copy_through_definitions=0 tree_definitions=0"},
      {"one definition added by one mod and one removed by another",
       "a = { x = 1 } b = { y = 1 }",
       {"a = { x = 1 } b = { y = 1 } c = { z = 1 }", "b = { y = 1 }"},
       "b = { y = 1 } c = { z = 1 }",
       {PartitionKey::definition("a"), PartitionKey::definition("c")},
       "base_definitions=2 active_definitions=2 copy_through_definitions=0 tree_definitions=2"},
      {"a bare value at the top level merges the whole file",
       "a = { x = 1 } 17",
       {"a = { x = 2 } 17 b = { }"},
       "a = { x = 2 } 17 b = { }",
       {PartitionKey::file()},
       "base_definitions=1 active_definitions=2 copy_through_definitions=0 tree_definitions=1"},
      {"a repeated key stays together in its order",
       "a = { x = 1 } b = { } a = { x = 2 }",
       {"a = { x = 1 } b = { w = 1 } a = { x = 2 }"},
       "a = { x = 1 } a = { x = 2 } b = { w = 1 }",
       {PartitionKey::definition("b")},
       "base_definitions=2 active_definitions=1 copy_through_definitions=0 tree_definitions=1"},
      // One mod's file replaces the base's by name and adds a changed copy after the base's; another
      // mod's own file repeats the base's copy. The game loads all three, each whole.
      {"copies that two mods add beside the base's copy stay apart, each whole, in load order",
       "a = { t = 1 h = { x = 1 z = 2 } }",
       {"a = { t = 1 h = { x = 1 z = 2 } } a = { t = 1 h = { x = 1 w = 3 z = 2 } }",
        "a = { t = 1 h = { x = 1 z = 2 } } a = { t = 1 h = { x = 1 z = 2 } }"},
       "a = { t = 1 h = { x = 1 z = 2 } } a = { t = 1 h = { x = 1 w = 3 z = 2 } } a = { t = 1 h = { x = 1 z = 2 } }",
       {PartitionKey::definition("a")},
       "base_definitions=1 active_definitions=1 copy_through_definitions=0 tree_definitions=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = request(row.base, row.revisions);
    const Joined j = join(r);
    ASSERT_TRUE(j.out) << j.out.error();
    EXPECT_EQ(emit_statements(j.out->statements), text_of(row.merged));
    // With no conflict there is nothing to choose between, so the alternate statements must equal
    // the merged ones.
    EXPECT_EQ(emit_statements(j.out->alternate_statements), text_of(row.merged));
    EXPECT_TRUE(j.out->conflicts.empty());
    std::vector<PartitionKey> facts;
    // The facts are compared in the order given, so the rows list their partitions in key order.
    for (const auto& f : j.out->facts) facts.push_back(f.partition);
    EXPECT_EQ(facts, row.facts);
    // The whole captured text is compared, so these small modules must print the summary line and
    // nothing else.
    EXPECT_EQ(j.standard_error, "[tree-module] join common/kelm_test/things.txt " + row.summary + "\n");
  }
}

// The second revision also swaps the order of foo and bar; that alone must neither make bar active
// nor add a conflict.
TEST(DefinitionModuleJoinTest, ConflictsCarryTheirDefinition) {
  const auto r = request("bar = { w = 1 } foo = { v = 1 }", {"bar = { w = 1 } foo = { v = 2 }", "foo = { v = 3 } bar = { w = 1 }"});
  const Joined j = join(r);
  ASSERT_TRUE(j.out) << j.out.error();
  ASSERT_FALSE(j.out->conflicts.empty());
  // The same conflicts as a merge of foo alone, each message naming foo.
  const auto alone = request("foo = { v = 1 }", {"foo = { v = 2 }", "foo = { v = 3 }"});
  // The file join of foo by itself serves as the reference for the conflicts.
  const auto whole = tree_kernel::ClausewitzFileJoin().merge_n_way(alone, inputs(alone), plain_policy(), {});
  ASSERT_TRUE(whole) << whole.error();
  // Equal counts are asserted first because the loop indexes both lists together.
  ASSERT_EQ(j.out->conflicts.size(), whole->conflicts.size());
  for (std::size_t i = 0; i < whole->conflicts.size(); ++i) {
    // Only the message gains the definition's name; the node id must stay as the separate merge
    // gives it.
    EXPECT_EQ(j.out->conflicts[i].message, "definition `foo`: " + whole->conflicts[i].message);
    EXPECT_EQ(j.out->conflicts[i].node_id, whole->conflicts[i].node_id);
  }
  ASSERT_EQ(j.out->facts.size(), 1u);
  EXPECT_EQ(j.out->facts[0].partition, PartitionKey::definition("foo"));
  // Both mods changed foo, so both are recorded; revisions are numbered from 1 here.
  EXPECT_EQ(j.out->facts[0].revisions, (std::set<kernel::RevisionId>{1, 2}));
}

// Joins once to collect the conflicts, then joins the same request again with a choice for each of
// them. Definitions a and b both conflict, so a choice has to be routed to the right merge, while
// c stays unchanged.
TEST(DefinitionModuleJoinTest, SelectionsReachTheirOwnDefinition) {
  const auto r = request("a = { v = 1 } b = { w = 1 } c = { u = 1 }",
                         {"a = { v = 2 } b = { w = 2 } c = { u = 1 }", "a = { v = 3 } b = { w = 3 } c = { u = 1 }"});
  const Joined first = join(r);
  ASSERT_TRUE(first.out) << first.out.error();
  std::set<std::string> conflicted;
  // The first step of a conflict's path is the key of the definition it lies in.
  for (const auto& c : first.out->conflicts) conflicted.insert(c.path.front());
  ASSERT_EQ(conflicted, (std::set<std::string>{"a", "b"}));

  // Choose the second mod's side of every conflict; each choice only means something in the
  // merge of its own definition.
  std::vector<ExactSelection> selections;
  for (const auto& c : first.out->conflicts)
    for (const auto& o : c.origins)
      if (o.input.revision == 2) selections.push_back({c, o});
  // The counts differ if, say, a conflict has no origin in revision 2, and the second join would
  // then leave it open.
  ASSERT_EQ(selections.size(), first.out->conflicts.size());
  const Joined second = join(r, selections);
  ASSERT_TRUE(second.out) << second.out.error();
  EXPECT_TRUE(second.out->conflicts.empty());
  EXPECT_EQ(emit_statements(second.out->statements), text_of("a = { v = 3 } b = { w = 3 } c = { u = 1 }"));

  // A choice filed under an unchanged definition, or with no path, is never consulted; one under
  // a changed definition is.
  ExactSelection stray;
  // The path names c, which no mod changed, so no merge of c runs that could look at the choice.
  stray.conflict.path = {"c"};
  ExactSelection pathless;
  EXPECT_TRUE(join(r, std::vector{stray, pathless}).out);
  // Only the path is filled in, so the merge of a gets a choice it cannot apply. The resulting
  // error shows that the choice did arrive there.
  stray.conflict.path = {"a", "v"};
  const Joined broken = join(r, std::vector{stray});
  ASSERT_FALSE(broken.out);
  EXPECT_TRUE(broken.out.error().starts_with("definition-module join failed: normalized tree merge error: "))
      << broken.out.error();
  // A join that fails must not print the summary line.
  EXPECT_EQ(broken.standard_error, "");
}

// Without a revision the join reports an error instead of handing back the base.
TEST(DefinitionModuleJoinTest, NoRevisions) {
  const auto r = request("a = { }", {});
  const Joined j = join(r);
  ASSERT_FALSE(j.out);
  EXPECT_EQ(j.out.error(),
            "definition-module join failed: invalid Clausewitz merge tree: definition-module merge requires at least "
            "one revision");
}

// The visit counts after which the progress line appeared.
std::vector<std::string> progress_counts(const std::string& standard_error, std::size_t total) {
  std::vector<std::string> out;
  std::istringstream lines(standard_error);
  std::string line;
  const std::string head = "[structured-module] common/kelm_test/things.txt definitions ";
  // The tail ends at "structured=" because the number after it is not checked.
  const std::string tail = "/" + std::to_string(total) + " active=1 copy_through=0 structured=";
  while (std::getline(lines, line)) {
    // Passes over other output, such as the summary line, which starts differently.
    if (!line.starts_with(head)) continue;
    const std::string rest = line.substr(head.size());
    EXPECT_NE(rest.find(tail), std::string::npos) << line;
    // The timings vary from run to run, so only the presence of their labels is checked.
    EXPECT_NE(rest.find(" elapsed_ms="), std::string::npos) << line;
    EXPECT_NE(rest.find(" eta_ms="), std::string::npos) << line;
    // The head, with the slashes of the file path, is already cut off, so the first slash left
    // ends the count: "12/20 ..." gives "12".
    out.push_back(rest.substr(0, rest.find('/')));
  }
  return out;
}

// Pins the size at which progress lines begin: 19 definitions print none, while 20 print one after
// the first visit and then after every second one.
TEST(DefinitionModuleJoinTest, ProgressLines) {
  for (const std::size_t total : {19u, 20u}) {
    SCOPED_TRACE(total);
    std::string base;
    // Two digits keep the keys in numeric order when sorted as text; the doubled braces are fmt's
    // escape for single ones.
    for (std::size_t i = 0; i < total; ++i) base += fmt::format("d{:02} = {{ x = 1 }}\n", i);
    std::string changed = base;
    // Only the first match is replaced, so d00 alone changes and the lines must report active=1
    // for either total.
    changed.replace(changed.find("x = 1"), 5, "x = 2");
    const auto r = request(base, {changed});
    const Joined j = join(r);
    ASSERT_TRUE(j.out) << j.out.error();
    const std::vector<std::string> expected =
        total == 20 ? std::vector<std::string>{"1", "2", "4", "6", "8", "10", "12", "14", "16", "18", "20"}
                    : std::vector<std::string>{};
    EXPECT_EQ(progress_counts(j.standard_error, total), expected);
    // Checks just the end of the text, because with 20 definitions the progress lines come before
    // the summary.
    EXPECT_TRUE(j.standard_error.ends_with(fmt::format(
        "[tree-module] join common/kelm_test/things.txt base_definitions={} active_definitions=1 "
        "copy_through_definitions=0 tree_definitions=1\n",
        total)));
  }
}

}  // namespace
}  // namespace kelm::merge::structured::definition_module
