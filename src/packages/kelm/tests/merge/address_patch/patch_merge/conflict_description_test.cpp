/*
 * Checks how a conflict between mods is put into text that a reader can choose from. One test
 * renders single patches as script, one looks up the vanilla statements at an address, and the
 * last runs describe_open_conflicts, whose views carry both the candidate texts and the vanilla
 * snippet. Expected strings are compared whole, so the tab indent, the trailing newline and the
 * bracketed markers are part of the contract.
 */
#include "kelm/merge/address_patch/patch_merge/conflict_description.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "merge/address_patch/script_fixture.h"
#include "kelm/project/resolution/resolution_map.h"

namespace kelm::merge::address_patch::patch_merge {
namespace {

using namespace patch;
using testing::parse_statement;
using testing::parse_statements;
using testing::parse_value;

// A patch is shown by its outcome: SetValue and ReplaceBlock print the new value and leave the old
// one out. List and block items have no statement of their own to print, so a marker such as
// (appends) goes before the bare value, without the list's key.
TEST(ConflictDescriptionTest, PatchAsScriptText) {
  struct Case {
    ClausewitzPatch patch;
    std::string text;
  };
  const Case cases[] = {
      {SetValue{{"a"}, "k", parse_value("1"), parse_value("\"two\"")}, "k = \"two\"\n"},
      {RemoveNode{{}, "k", parse_statement("k = 1")}, "(removed)"},
      {InsertNode{{}, "k", parse_statement("k = { a = 1 }")}, "k = {\n\ta = 1\n}\n"},
      {ReplaceBlock{{}, "k", parse_statement("k = { a = 1 }"), parse_statement("k = { b = 2 }")}, "k = {\n\tb = 2\n}\n"},
      {AppendListItem{{}, "k", parse_value("7"), {}}, "(appends) 7\n"},
      {AppendBlockItem{{"k"}, parse_value("FRA"), }, "(appends) FRA\n"},
      {RemoveListItem{{}, "k", parse_value("7"), {}}, "(removes) 7\n"},
      {RemoveBlockItem{{"k"}, parse_value("FRA")}, "(removes) FRA\n"},
      {Rename{{}, "old", "new"}, "(renames \"old\" -> \"new\")"},
  };
  for (const auto& c : cases) {
    const auto text = render_patch_text(c.patch, "\t");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text) << debug_text(c.patch);
  }
}

// The path walks down through blocks and the key then picks statements there. Duplicates count: k
// at the root gives both k = 1 and k = 3, in file order, but not the k = 5 inside outer.
TEST(ConflictDescriptionTest, VanillaSnippetAtTheAddress) {
  const auto base = parse_statements(
      "k = 1\n"
      "other = 2\n"
      "k = 3\n"
      "scalar = 4\n"
      "outer = { k = 5 list = { a b } }\n");
  struct Case {
    PatchPath path;
    std::string key;
    std::string snippet;
  };
  // An address key may wrap the statement key, as in __node__::k::0123abcd, where k is what gets
  // looked up. Block item keys and the empty key name no statement, so the snippet is the whole
  // content of the block at the path.
  const Case cases[] = {
      {{}, "k", "k = 1\nk = 3\n"},
      {{}, "__node__::k::0123abcd", "k = 1\nk = 3\n"},
      {{}, "__list_item__::k::0a1b::occurrence::0", "k = 1\nk = 3\n"},
      {{}, "__rename__::other", "other = 2\n"},
      {{"outer"}, "__append_block_item__::0a1b", "k = 5\nlist = {\n\ta\n\tb\n}\n"},
      {{"outer"}, "__remove_block_item__::0a1b", "k = 5\nlist = {\n\ta\n\tb\n}\n"},
      {{"outer"}, "__node__::k", "k = 5\nlist = {\n\ta\n\tb\n}\n"},  // no "::" after the key
      {{"outer"}, "", "k = 5\nlist = {\n\ta\n\tb\n}\n"},
      {{"outer", "list"}, "__append_block_item__::ff", "a\nb\n"},
      {{}, "missing", std::string(kNotInVanilla)},
      {{"scalar"}, "x", std::string(kNotInVanilla)},  // a scalar assignment is no block to walk into
      {{"nowhere"}, "k", std::string(kNotInVanilla)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(render_vanilla_snippet(&base, {c.path, c.key}, "\t"), c.snippet) << c.key;
  // A null base means there is no vanilla to look in, which must stay distinct from kNotInVanilla,
  // the answer when a base exists but lacks the address.
  EXPECT_EQ(render_vanilla_snippet(nullptr, {{}, "k"}, "\t"), std::nullopt);
}

TEST(ConflictDescriptionTest, ViewsOfOpenConflicts) {
  const auto base = parse_statements("outer = { k = 1 }\n");
  const resolution::Conflict conflict{
      .path = {"outer"},
      .key = "k",
      .contributions = {{"mod_a", SetValue{{"outer"}, "k", parse_value("1"), parse_value("2")}, 3},
                        {"mod_b", SetValue{{"outer"}, "k", parse_value("1"), parse_value("\"x\"")}, 5},
                        {"mod_c", RemoveNode{{"outer"}, "k", parse_statement("k = 1")}, 7}},
      .message = "divergent values"};
  // The first outcome is already settled, so three outcomes give two views, in the order of the
  // conflicts.
  const std::vector<AddressResolution> outcomes = {
      resolution::Patch{SetValue{{}, "z", parse_value("1"), parse_value("2")}},
      conflict,
      resolution::Conflict{.path = {}, .key = "top", .contributions = {}, .message = "second"},
  };
  const ModNames names = {{"mod_a", "Mod A"}, {"mod_b", "  \t "}};
  const auto views = describe_open_conflicts("common/x.txt", outcomes, names, "\t", &base);
  ASSERT_TRUE(views.has_value());
  ASSERT_EQ(views->size(), 2u);

  const ConflictView& view = views->front();
  EXPECT_EQ(view.file, "common/x.txt");
  EXPECT_EQ(view.address_path, std::vector<std::string>{"outer"});
  EXPECT_EQ(view.address_key, "k");
  // The id is derived from the file, the path and the key; the root path goes in as an empty
  // string, as for top below.
  EXPECT_EQ(view.conflict_id, project::compute_conflict_id("common/x.txt", "outer", "k"));
  EXPECT_EQ(view.reason, "divergent values");
  EXPECT_EQ(view.vanilla, std::optional<std::string>("k = 1\n"));
  ASSERT_EQ(view.candidates.size(), 3u);
  EXPECT_EQ(view.candidates[0].label, "Mod A");
  EXPECT_EQ(view.candidates[1].label, "mod_b");  // a name of blanks only
  EXPECT_EQ(view.candidates[2].label, "mod_c");  // no name
  EXPECT_EQ(view.candidates[1].lines, std::vector<std::string>{"set \"k\": 1 → \"x\""});
  EXPECT_EQ(view.candidates[1].text, "k = \"x\"\n");
  EXPECT_EQ(view.candidates[2].text, "(removed)");
  EXPECT_EQ(view.candidates[2].precedence, 7u);

  EXPECT_EQ(views->back().conflict_id, project::compute_conflict_id("common/x.txt", "", "top"));
  EXPECT_EQ(views->back().vanilla, std::optional<std::string>(kNotInVanilla));

  const auto without_base = describe_open_conflicts("common/x.txt", outcomes, names, "\t", nullptr);
  ASSERT_TRUE(without_base.has_value());
  EXPECT_EQ(without_base->front().vanilla, std::nullopt);
}

}  // namespace
}  // namespace kelm::merge::address_patch::patch_merge
