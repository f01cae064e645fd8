/*
 * Compares a base and a mod version of a script and checks the patches that describe the change.
 * keyed_statements shows how a merge key rule gives statements their path and key, and
 * compute_mod_patches pairs statements by those, with one rule for the top level and another
 * inside blocks. diff_block_items does the same for the contents of a single block. Results are
 * turned into brief strings, so an expected list fixes the order of the patches as well as their
 * content.
 */
#include "kelm/merge/address_patch/patch/patch_compute.h"

#include <gtest/gtest.h>

#include <array>

#include "kelm/merge/address_patch/patch/keyed_statements.h"
#include "merge/address_patch/patch_brief.h"

namespace kelm::merge::address_patch::patch {
namespace {

using testing::briefs;
using testing::parse_statements;
namespace ks = game::eu4::content::key_source;

constexpr std::array<std::string_view, 2> kGuiContainers = {"spriteTypes", "objectTypes"};
constexpr std::array<std::string_view, 3> kGuiTypes = {"spriteType", "windowType", "containerWindowType"};
const MergeKeySource kAssignment = ks::AssignmentKey{};
// Keys a listed type inside a listed container by type and name, so spriteType = { name = s } in
// spriteTypes becomes spriteTypes/spriteType:s.
const MergeKeySource kGui = ks::ContainerChildFieldValue{kGuiContainers, "name", kGuiTypes};
// Works without containers: a listed type is keyed by a value found inside it, as in
// windowType:own, and a statement of another type keeps its plain key.
const MergeKeySource kChild = ks::ChildFieldValue{"name", kGuiTypes};

std::vector<std::string> compute(const char* base, const char* mod, const MergeKeySource& source,
                                  const MergeKeySource& nested) {
  return briefs(compute_mod_patches(parse_statements(base), parse_statements(mod), source, nested));
}

TEST(KeyedStatementsTest, KeysUnderEachRule) {
  struct Case {
    const char* name;
    MergeKeySource source;
    const char* script;
    std::vector<std::string> expected;  // path/key
  };
  // A statement that the rule cannot key may vanish or fall back, depending on the rule.
  // FieldValue drops e without an id and the scalar f, and the container rule yields nothing for
  // objectTypes = 1, while a child type that is not listed keeps its own key. For kChild a child
  // named like the statement itself beats name, giving windowType:own; the search enters inner
  // before it reaches the later name, giving spriteType:deep; and an empty windowType falls back
  // to its plain key.
  const Case cases[] = {
      {"assignment key", kAssignment, "a = 1 x b = { }", {"a", "b"}},
      {"field value drops blocks without the field", ks::FieldValue{"id"},
       "e = { id = x.1 } e = { title = t } f = 2", {"x.1"}},
      {"decision containers only", ks::ContainerChildKey{},
       "country_decisions = { d1 = { } d2 = 1 } other = { d3 = { } }", {"country_decisions/d1", "country_decisions/d2"}},
      {"container children by field, others as themselves", kGui,
       "spriteTypes = { spriteType = { name = s } other = { name = o } } objectTypes = 1 top = { }",
       {"spriteTypes/spriteType:s", "spriteTypes/other", "top"}},
      {"child field: own key first, then types, then depth-first search", kChild,
       "w = 1 windowType = { windowType = own name = n } x = { name = n } "
       "spriteType = { inner = { name = deep } name = late } windowType = { }",
       {"w", "windowType:own", "x", "spriteType:deep", "windowType"}},
  };
  for (const Case& c : cases) {
    const auto statements = parse_statements(c.script);
    std::vector<std::string> got;
    for (const KeyedStatement& k : keyed_statements(statements, c.source)) got.push_back(testing::at(k.path, k.key));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(ComputeModPatchesTest, DescribesChangesKeyByKey) {
  struct Case {
    const char* name;
    const char* base;
    const char* mod;
    std::vector<std::string> expected;
  };
  // The ratio is the share of a block's keys that changed. Four of five is 0.8 and still gives one
  // patch per key; five of five replaces the block whole. Block items compare as a set, so a
  // repeated b or a dropped second a is no change. A similar rename gives two patches in a fixed
  // order: the rename first, then a replacement that already uses the new key b. Repeated keys go
  // to the list diff, where 3 lands between the matched 1 and 2, hence 1:1.
  const Case cases[] = {
      {"equal apart from formatting and comments", "x = { a = 1 # one\n}", "x = {\n  a = 1 # two\n}", {}},
      {"removed whole", "x = { a = 1 } y = 2", "y = 2", {"remove x"}},
      {"emptied down to a comment", "x = { a = 1 }", "x = {\n# nothing\n}", {}},
      {"emptied: one key on one side, ratio 1", "x = { a = 1 }", "x = { }", {"replace x: x = { a = 1 } -> x = { }"}},
      {"ratio of exactly 0.8 recurses", "x = { a = 1 b = 1 c = 1 d = 1 e = 1 }",
       "x = { a = 2 b = 2 c = 2 d = 2 e = 1 }",
       {"set x/a 1 -> 2", "set x/b 1 -> 2", "set x/c 1 -> 2", "set x/d 1 -> 2"}},
      {"a larger ratio replaces", "x = { a = 1 b = 1 c = 1 d = 1 e = 1 }", "x = { a = 2 b = 2 c = 2 d = 2 e = 2 }",
       {"replace x: x = { a = 1 b = 1 c = 1 d = 1 e = 1 } -> x = { a = 2 b = 2 c = 2 d = 2 e = 2 }"}},
      {"quoting is a change", "x = FRA", "x = \"FRA\"", {"set x FRA -> \"FRA\""}},
      {"scalar against block", "x = 1", "x = { a = 1 }", {"replace x: x = 1 -> x = { a = 1 }"}},
      {"block items as a set", "x = { a b b c = 1 }", "x = { b d c = 1 }", {"-item x/ a", "+item x/ d"}},
      {"an inserted key without content", "x = 1", "x = 1 y = { z = { } # c\n}", {}},
      {"an inserted empty block", "x = 1", "x = 1 y = { }", {"insert y y = { }"}},
      {"exact rename", "a = { v = 1 }", "b = { v = 1 }", {"rename a -> b"}},
      {"similar rename brings the edit", "a = { v = 1 w = 2 }", "b = { v = 1 w = 3 }",
       {"rename a -> b", "replace b: b = { v = 1 w = 2 } -> b = { v = 1 w = 3 }"}},
      {"inside a block the rename is a replacement", "x = { a = { v = 1 w = 2 } }", "x = { b = { v = 1 w = 3 } }",
       {"replace x: x = { a = { v = 1 w = 2 } } -> x = { b = { v = 1 w = 3 } }"}},
      {"two equal items, one dropped", "x = { a a b = 1 }", "x = { a b = 1 }", {}},
      {"repeated keys are lists", "k = 1 k = 2 m = 1", "k = 1 m = 1 k = 3 k = 2",
       {"append k 3 #0 1:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(compute(c.base, c.mod, kAssignment, kAssignment), c.expected) << c.name;
}

TEST(ComputeModPatchesTest, ReplacesBlocksFromTheDepthLimit) {
  // A leaf change under many levels, each with unchanged siblings (so the change ratio stays low):
  // blocks compared at depth 12 are replaced whole.
  auto nested = [](int levels, int leaf) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "l" + std::to_string(i) + " = { a = 1 b = 1 ";
    text += "v = " + std::to_string(leaf) + " keep = 1";
    for (int i = 0; i < levels; ++i) text += " }";
    return text;
  };
  // Thirteen levels are l0 to l12, so l12 is compared at depth 12 and replaced whole. With twelve
  // levels the deepest block is l11 at depth 11, and the change is still reported as a single set
  // of v. One of three keys changes in each outer block and one of four in the innermost, well
  // below the ratio that would replace a block earlier.
  const auto deep = compute(nested(13, 1).c_str(), nested(13, 2).c_str(), kAssignment, kAssignment);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_TRUE(deep.front().starts_with("replace l0/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12:")) << deep.front();
  const auto shallow = compute(nested(12, 1).c_str(), nested(12, 2).c_str(), kAssignment, kAssignment);
  EXPECT_EQ(shallow, std::vector<std::string>{"set l0/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/v 1 -> 2"});
}

TEST(ComputeModPatchesTest, KeysByRuleAndPathUnderContainerAndFieldRules) {
  struct Case {
    const char* name;
    MergeKeySource source;
    MergeKeySource nested;
    const char* base;
    const char* mod;
    std::vector<std::string> expected;
  };
  // The top-level rule decides what is visible at all: the second e has no id, so its
  // disappearance gives no patch, and neither does the edit inside other. Keys below the matched
  // statement come from the nested rule, as in a.1/x.
  const Case cases[] = {
      {"field value: a removal without the field is invisible", ks::FieldValue{"id"}, kAssignment,
       "e = { id = a.1 x = 1 } e = { x = 2 }", "e = { id = a.1 x = 3 }", {"set a.1/x 1 -> 3"}},
      {"outside the decision containers nothing counts", ks::ContainerChildKey{}, kAssignment,
       "other = { a = 1 } country_decisions = { d = { a = 1 b = 1 } }",
       "other = { a = 2 } country_decisions = { d = { a = 2 b = 1 } }",
       {"set country_decisions/d/a 1 -> 2"}},
      // Each container's children carry that container's path.
      {"a change in the second container", kGui, kGui,
       "spriteTypes = { spriteType = { name = s texture = a } } objectTypes = { spriteType = { name = o texture = a } }",
       "spriteTypes = { spriteType = { name = s texture = a } } objectTypes = { spriteType = { name = o texture = b } }",
       {"set objectTypes/spriteType:o/texture a -> b"}},
      // A derived key is never written: the rename brings the mod's statement.
      {"a window whose element type changes", kChild, kChild,
       "windowType = { name = w size = 1 }", "containerWindowType = { name = w size = 1 }",
       {"rename windowType:w -> containerWindowType:w",
        "replace containerWindowType:w: windowType = { name = w size = 1 } -> containerWindowType = { name = w size = 1 }"}},
      {"an event whose id changes", ks::FieldValue{"id"}, kAssignment,
       "country_event = { id = a.1 title = t }", "country_event = { id = a.2 title = t }",
       {"rename a.1 -> a.2", "replace a.2: country_event = { id = a.1 title = t } -> country_event = { id = a.2 title = t }"}},
  };
  for (const Case& c : cases) EXPECT_EQ(compute(c.base, c.mod, c.source, c.nested), c.expected) << c.name;
}

TEST(DiffBlockItemsTest, PathsRelativeToTheBlockWithoutRenames) {
  const auto base = parse_statements("a = { v = 1 } i = 1 x");
  const auto updated = parse_statements("b = { v = 1 } i = 2 y");
  // The paths are empty because they start inside the block, which is why two spaces follow -item
  // and +item. The same a and b at the top level would become a rename; here they stay a removal
  // and an insertion. Item patches come first, then the removal, the insertion and the changed
  // value.
  EXPECT_EQ(briefs(diff_block_items(base, updated, kAssignment)),
            (std::vector<std::string>{"-item  x", "+item  y", "remove a", "insert b b = { v = 1 }", "set i 1 -> 2"}));
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch
