/*
 * Replays lists of patches onto a parsed baseline with apply_patches_at_path and compares the
 * printed result with the expected text. A table covers removal, value setting, list and block
 * items, renames, nested paths and containers that the baseline lacks. Each row may choose a key
 * source, the rule that decides which statement a patch key refers to. A second test checks that
 * rule directly through statement_identity and next_key_source.
 */
#include "kelm/merge/address_patch/patch_apply.h"

#include <gtest/gtest.h>

#include <array>

#include "kelm/merge/address_patch/patch/patch_compute.h"
#include "merge/address_patch/patch_brief.h"

namespace kelm::merge::address_patch {
namespace {

using namespace patch;
using testing::one_line;
using testing::parse_statement;
using testing::parse_statements;
using testing::parse_value;
namespace ks = game::eu4::content::key_source;

// Under ContainerChildFieldValue only top-level statements with these keys are containers. The
// table relies on it: an insertion under the listed "b" creates that block, while one under the
// unlisted "c" is dropped.
constexpr std::array<std::string_view, 2> kContainers = {"a", "b"};
constexpr std::array<std::string_view, 1> kTypes = {"windowType"};

AstValue v(const char* text) { return parse_value(text); }

// The cases pin ordering as well as content. A patch's place in the list does not settle where its
// statement lands: an after-last list item goes next to its key, a new container precedes
// top-level insertions, and an insertion with an existing key is added as a second statement.
TEST(ApplyPatchesTest, ReplaysPatchesOntoTheBaseline) {
  struct Case {
    const char* name;
    const char* base;
    std::vector<ClausewitzPatch> patches;
    const char* expected;
    // Rows that leave this out match statements by their left-hand key.
    MergeKeySource source = ks::AssignmentKey{};
  };
  // In the list item rows the braces hold {ordinal among equal values, position among the key's
  // occurrences}. With k = a k = b k = a, {1, 2} names the second a at position 2, so it goes; {0,
  // 2} disagrees with itself and removes nothing. For an append, {0, {slot, target}} counts slots
  // from 0, before the first occurrence, up to the occurrence count, after the last. Targets 2 and
  // 1 in slot 0 come out as b then c although c is listed first.
  const Case cases[] = {
      {"no patches", "k = 1 # c\nx = { y }", {}, "k = 1 # c x = { y }"},
      {"a removal takes every occurrence", "k = 1 m = 2 k = 3", {RemoveNode{{}, "k", parse_statement("k = 1")}}, "m = 2"},
      {"a value set on every occurrence", "k = 1 k = 3", {SetValue{{}, "k", v("1"), v("2")}}, "k = 2 k = 2"},
      {"list item by ordinal and position", "k = a k = b k = a", {RemoveListItem{{}, "k", v("a"), {1, 2}}}, "k = a k = b"},
      {"list item whose ordinal does not match", "k = a k = b k = a", {RemoveListItem{{}, "k", v("a"), {0, 2}}},
       "k = a k = b k = a"},
      {"two items before the first occurrence, by target ordinal", "x = 0 k = a",
       {AppendListItem{{}, "k", v("c"), {0, {0, 2}}}, AppendListItem{{}, "k", v("b"), {0, {0, 1}}}},
       "x = 0 k = b k = c k = a"},
      {"after the last occurrence, after its own nested changes", "k = { y = 1 } z = 1",
       {AppendListItem{{}, "k", v("n"), {0, {1, 1}}}, SetValue{{"k"}, "y", v("1"), v("2")}},
       "k = { y = 2 } k = n z = 1"},
      {"a new key's items go to the end, after earlier insertions", "z = 1",
       {InsertNode{{}, "i", parse_statement("i = 1")}, AppendListItem{{}, "k", v("n"), {0, {0, 0}}}},
       "z = 1 i = 1 k = n"},
      {"the after-last slot survives removing the last occurrence", "k = a k = b",
       {RemoveListItem{{}, "k", v("b"), {0, 1}}, AppendListItem{{}, "k", v("c"), {0, {2, 1}}}}, "k = a k = c"},
      {"rename and set, in list order", "o = 1", {Rename{{}, "o", "n"}, SetValue{{}, "o", v("1"), v("2")}}, "n = 2"},
      {"nested patches under a scalar are dropped", "k = 1", {SetValue{{"k"}, "y", v("1"), v("2")}}, "k = 1"},
      {"block items: every equal copy removed, appends duplicate", "x = { a a b }",
       {RemoveBlockItem{{"x"}, v("a")}, AppendBlockItem{{"x"}, v("b")}}, "x = { b b }"},
      {"an insertion of an existing key adds a second", "k = 1", {InsertNode{{}, "k", parse_statement("k = 2")}},
       "k = 1 k = 2"},
      // The diff lists a renamed statement's changes under its new key.
      {"the new key's patches follow a rename", "a = { v = 1 w = 2 }",
       {Rename{{}, "a", "b"}, ReplaceBlock{{}, "b", parse_statement("b = { v = 1 w = 2 }"),
                                           parse_statement("b = { v = 1 w = 3 }")}},
       "b = { v = 1 w = 3 }"},
      {"unless a baseline statement has the new key", "a = 1 b = 2",
       {Rename{{}, "a", "b"}, SetValue{{}, "b", v("2"), v("5")}}, "b = 1 b = 5"},
      {"containers created after the baseline, before insertions", "a = { }",
       {InsertNode{{}, "z", parse_statement("z = 1")}, InsertNode{{"b"}, "windowType", parse_statement("q = 1")},
        InsertNode{{"c"}, "lost", parse_statement("lost = 1")}},
       "a = { } b = { q = 1 } z = 1", ks::ContainerChildFieldValue{kContainers, "name", kTypes}},
      {"no empty container", "a = { }", {RemoveNode{{"b"}, "x", parse_statement("x = 1")}}, "a = { }",
       ks::ContainerChildFieldValue{kContainers, "name", kTypes}},
      {"a block without the field is never patched", "e = { title = t } e = { id = x title = t }",
       {SetValue{{"x"}, "title", v("t"), v("u")}, RemoveNode{{}, "", parse_statement("e = { }")}},
       "e = { title = t } e = { id = x title = u }", ks::FieldValue{"id"}},
      {"decision containers created in byte order", "",
       {InsertNode{{"province_decisions"}, "p", parse_statement("p = { }")},
        InsertNode{{"country_decisions"}, "c", parse_statement("c = { }")}},
       "country_decisions = { c = { } } province_decisions = { p = { } }", ks::ContainerChildKey{}},
  };
  for (const Case& c : cases) {
    const auto base = parse_statements(c.base);
    const MergeKeySource& source = c.source;
    // The path is empty, so patches with an empty path act on the top-level statements themselves.
    const auto applied = apply_patches_at_path(base, c.patches, {}, source, source);
    // Printing on one line joins a line comment with what follows it, so expected text such as "k
    // = 1 # c x = { y }" is for comparison only and would not parse back to the same statements.
    EXPECT_EQ(one_line(applied), c.expected) << c.name;
  }
}

// An identity depends on the path as well as the statement, because container rules hold only
// directly inside a container.
TEST(StatementIdentityTest, FollowsTheKeyRuleOfTheLevel) {
  const AstStatement window = parse_statement("windowType = { name = w }");
  const MergeKeySource gui = ks::ContainerChildFieldValue{kContainers, "name", kTypes};
  EXPECT_EQ(statement_identity(window, gui, {"a"}), "windowType:w");
  EXPECT_EQ(statement_identity(window, gui, {}), "windowType");
  // One level below the container is already too deep for the name field, so the plain key is used
  // again.
  EXPECT_EQ(statement_identity(window, gui, {"a", "x"}), "windowType");
  EXPECT_EQ(statement_identity(window, ks::FieldValue{"name"}, {}), "w");
  // A keyed statement without the field has no identity at all; it does not fall back to its key.
  EXPECT_EQ(statement_identity(parse_statement("k = 1"), ks::FieldValue{"name"}, {}), std::nullopt);
  EXPECT_EQ(statement_identity(parse_statement("x"), ks::AssignmentKey{}, {}), std::nullopt);
  // Stepping into a block changes the rule: from a container rule to one on the child's field, and
  // from a field rule back to plain keys.
  EXPECT_TRUE(std::holds_alternative<ks::ChildFieldValue>(next_key_source(gui)));
  EXPECT_TRUE(std::holds_alternative<ks::AssignmentKey>(next_key_source(ks::FieldValue{"id"})));
}

}  // namespace
}  // namespace kelm::merge::address_patch
