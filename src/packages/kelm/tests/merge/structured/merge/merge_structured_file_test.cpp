// The structured merge of one file: inputs prepared, merged N ways and finished, with the
// conflicts of control-flow findings.

#include "kelm/merge/structured/merge/merge_file_partition.h"

#include <gtest/gtest.h>

#include "merge/address_patch/script_fixture.h"
#include "merge/structured/merge/script_file_fixture.h"
#include "kelm/merge/structured/merge/prepare_file_input.h"
#include "kelm/merge/structured/merge/ruler_fallbacks.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

namespace kelm::merge::structured::merge {
namespace {

using address_patch::testing::one_line;
using address_patch::testing::parse_statements;
using testing::file;
using testing::kEventPath;
using testing::kPlainPath;

struct Merged {
  std::string text;
  std::vector<std::string> conflicts;
  std::string error;
};

Merged merge(std::string_view path, std::string_view base, const std::vector<std::string_view>& revisions,
             bool event_file = false) {
  const ScriptFileInput b = file(base, path);
  std::vector<ScriptFileInput> inputs;
  for (std::string_view r : revisions) inputs.push_back(file(r, path));
  std::vector<const ScriptFileInput*> pointers;
  for (const ScriptFileInput& r : inputs) pointers.push_back(&r);
  auto out = merge_file_partition(b, pointers, policy::family_merge_policies(path), event_file, {});
  if (!out) return {{}, {}, out.error().display()};
  Merged m{one_line(out->merged.statements), {}, {}};
  for (const auto& c : out->driver.conflicts) m.conflicts.push_back(c.message);
  return m;
}

struct FileCase {
  const char* name;
  std::string_view path;
  const char* base;
  std::vector<std::string_view> revisions;
  bool event_file;
  const char* merged;
  std::vector<std::string> conflicts;
};

class StructuredFileMerge : public ::testing::TestWithParam<FileCase> {};

TEST_P(StructuredFileMerge, MergedTextAndConflicts) {
  const auto& c = GetParam();
  const Merged m = merge(c.path, c.base, c.revisions, c.event_file);
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.text, c.merged);
  EXPECT_EQ(m.conflicts, c.conflicts);
}

constexpr const char* kRulerChains =
    "e = { immediate = { if = { limit = { a = yes } define_ruler = { name = A } } else = { define_ruler = { name = B } } "
    "if = { limit = { b = yes } define_ruler = { name = C } } else = { define_ruler = { } } } }";
constexpr const char* kRulerChainsEdited =
    "e = { immediate = { if = { limit = { a = yes } define_ruler = { name = A } } else = { define_ruler = { name = B } } "
    "if = { limit = { b = yes } define_ruler = { name = D } } else = { define_ruler = { } } } }";

INSTANTIATE_TEST_SUITE_P(
    Files, StructuredFileMerge,
    ::testing::Values(
        FileCase{"numbers_written_differently_keep_their_widest_form", kEventPath,
                 "country_event = { id = t.1 option = { name = x add_prestige = 1.50 } }",
                 {"country_event = { id = t.1 option = { name = y add_prestige = 1.5 } }"}, true,
                 "country_event = { id = t.1 option = { name = y add_prestige = 1.50 } }", {}},
        FileCase{"list_items_keep_their_text", kPlainPath, "a = { 1.50 2 }", {"a = { 1.50 2 } b = 1"}, false,
                 "a = { 1.50 2 } b = 1", {}},
        FileCase{"trigger_blocks_round_trip", kPlainPath,
                 "t = { trigger = { a = yes b = yes } }", {"t = { trigger = { a = yes b = yes c = yes } }"}, false,
                 "t = { trigger = { a = yes b = yes c = yes } }", {}},
        FileCase{"conditional_trigger_alternative_becomes_plain_logic", kPlainPath,
                 "t = { trigger = { OR = { a = yes if = { limit = { b = yes } c = yes } else = { d = yes } } } }",
                 {"t = { trigger = { OR = { a = yes if = { limit = { b = yes } c = yes } else = { d = yes } "
                  "e = yes } } }"},
                 false,
                 "t = { trigger = { OR = { a = yes AND = { NOT = { b = yes } d = yes } AND = { b = yes c = yes } "
                 "e = yes } } }",
                 {}},
        FileCase{"redundant_ruler_fallback_in_an_event_file", kEventPath, kRulerChains, {kRulerChainsEdited}, true,
                 "e = { immediate = { if = { limit = { a = yes } define_ruler = { name = A } } else = { define_ruler = "
                 "{ name = B } } if = { limit = { b = yes } define_ruler = { name = D } } } }",
                 {}},
        // One mod deletes an event, another keeps it and drops the `if` blocks of its option: the
        // event stands as the second mod wrote it, and the first mod's chain elsewhere stays.
        FileCase{"event_one_mod_deleted_and_another_stripped_of_its_ifs", kEventPath,
                 "country_event = { id = t.1 option = { name = k if = { limit = { s = 1 } a = 1 } "
                 "if = { limit = { s = 2 } b = 1 } } }\ncountry_event = { id = t.2 option = { name = o y = 1 } }",
                 {"country_event = { id = t.2 option = { name = o if = { limit = { c = 2 } y = 2 } "
                  "else_if = { limit = { c = 3 } y = 3 } else = { y = 1 } } }",
                  "country_event = { id = t.1 option = { name = k } }\n"
                  "country_event = { id = t.2 option = { name = o y = 1 } }"},
                 true,
                 "country_event = { id = t.1 option = { name = k } } country_event = { id = t.2 option = { name = o "
                 "if = { limit = { c = 2 } y = 2 } else_if = { limit = { c = 3 } y = 3 } else = { y = 1 } } }",
                 {}},
        // The event one mod deleted and another edited stands as the editor has it, the `if`
        // chain of the option nobody edited included.
        FileCase{"event_one_mod_deleted_and_another_edited_keeps_its_untouched_chains", kEventPath,
                 "country_event = { id = t.1 option = { name = k x = 1 } option = { name = l trigger = { t = 1 } "
                 "if = { limit = { s = 1 } a = 1 } else = { a = 2 } } }\ncountry_event = { id = t.2 }",
                 {"country_event = { id = t.2 }",
                  "country_event = { id = t.1 option = { name = k x = 2 } option = { name = l trigger = { t = 1 } "
                  "if = { limit = { s = 1 } a = 1 } else = { a = 2 } } }\ncountry_event = { id = t.2 }"},
                 true,
                 "country_event = { id = t.1 option = { name = k x = 2 } option = { name = l trigger = { t = 1 } "
                 "if = { limit = { s = 1 } a = 1 } else = { a = 2 } } } country_event = { id = t.2 }",
                 {}},
        FileCase{"ruler_fallback_kept_in_other_files", kEventPath, kRulerChains, {kRulerChainsEdited}, false,
                 kRulerChainsEdited, {}},
        FileCase{"orphan_branch_of_a_revision_goes_to_review", kPlainPath, "a = { if = { x = 1 } else = { y = 1 } }",
                 {"a = { else = { y = 1 } }"}, false, "a = { else = { y = 1 } }",
                 {"2 control-flow finding(s) require review: output:$/a[0]/else[0], revision:1:$/a[0]/else[0]"}},
        // One effect under two conditions is one branch to the merge; written back as it stood.
        FileCase{"chain_nobody_changed_keeps_its_text", kPlainPath,
                 "a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } } b = 1",
                 {"a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } } b = 2"}, false,
                 "a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } } b = 2", {}},
        // A chain the merge takes whole from one revision is written as that revision wrote it.
        FileCase{"chain_one_revision_changed_keeps_its_text", kPlainPath,
                 "a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } }",
                 {"a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } else = { y = 1 } }",
                  "a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } } b = 1"},
                 false,
                 "a = { if = { limit = { p = yes } x = 1 } else_if = { limit = { q = yes } x = 1 } else = { y = 1 } } "
                 "b = 1",
                 {}},
        FileCase{"chain_one_revision_added_keeps_its_text", kPlainPath, "b = 1",
                 {"b = 1 a = { if = { limit = { f = yes OR = { p = yes q = yes } } x = 1 } else = { y = 1 } }",
                  "b = 2"},
                 false, "b = 2 a = { if = { limit = { f = yes OR = { p = yes q = yes } } x = 1 } else = { y = 1 } }",
                 {}},
        // A new effect relabels the branch, so neither revision's pairs with the base's: both would
        // stand, one never taken, so the merge asks which one does.
        FileCase{"branch_two_revisions_replaced_differently", kPlainPath,
                 "a = { if = { limit = { c = yes } x = 1 } else = { w = 1 } }",
                 {"a = { if = { limit = { c = yes } x = 1 y = 1 } else = { w = 1 } }",
                  "a = { if = { limit = { c = yes } x = 1 z = 1 } else = { w = 1 } }"},
                 false,
                 "a = { if = { limit = { c = yes } x = 1 y = 1 } else_if = { limit = { c = yes } x = 1 z = 1 } else "
                 "= { w = 1 } }",
                 {"2 revisions replaced control-flow branch differently"}},
        // Two mods add one condition, one right under the trigger and the other as an alternative
        // of a new OR: both kept, the OR's would be dead, so the block that holds them is contested.
        FileCase{"one_condition_added_in_two_places", kPlainPath, "",
                 {"c = { prerequisites = { has_country_flag = f FROM = { technology_group = western slaves = 1 } } }",
                  "c = { prerequisites = { has_country_flag = f FROM = { OR = { technology_group = western "
                  "technology_group = dutch } slaves = 1 } } }"},
                 false,
                 "c = { prerequisites = { has_country_flag = f FROM = { technology_group = western OR = { "
                 "technology_group = western technology_group = dutch } slaves = 1 } } }",
                 {"2 revisions inserted divergent content into class 9"}},
        FileCase{"one_trigger_condition_added_in_two_places", kEventPath, "",
                 {"country_event = { id = t.1 trigger = { tag = ENG is_at_war = no } }",
                  "country_event = { id = t.1 trigger = { OR = { tag = ENG tag = GBR } is_at_war = no } }"},
                 true, "country_event = { id = t.1 trigger = { tag = ENG OR = { tag = ENG tag = GBR } is_at_war = no } }",
                 {"2 revisions inserted divergent content into class 11"}},
        // A condition one mod adds plainly and another inside a new NOT is no dead alternative.
        FileCase{"one_condition_added_plainly_and_negated", kPlainPath, "",
                 {"c = { potential = { has_reform = r } }", "c = { potential = { NOT = { has_reform = r } } }"},
                 false, "c = { potential = { has_reform = r NOT = { has_reform = r } } }", {}},
        // One mod moved a condition into a new OR, the other edited it where it stood: neither
        // place holds both, so the event is contested.
        FileCase{"moved_condition_edited_where_it_stood", kEventPath,
                 "country_event = { id = t.1 trigger = { tag = ENG is_at_war = no } }",
                 {"country_event = { id = t.1 trigger = { tag = FRA is_at_war = no } }",
                  "country_event = { id = t.1 trigger = { OR = { tag = ENG has_country_flag = w } is_at_war = no } }"},
                 true, "country_event = { id = t.1 trigger = { tag = FRA OR = { has_country_flag = w tag = ENG } is_at_war = no } }",
                 {"revisions 2 deleted class 12 while another revision changed it (modified)",
                  "revisions 2 deleted class 11 while another revision changed it (modified)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A control-flow finding is a conflict over the definition it lies in, named as the merge names
// it, so that it costs that definition only.
TEST(StructuredFileMergeFindings, EachDefinitionHoldsItsOwnFindings) {
  const ScriptFileInput base = file(
      "a = { if = { x = 1 } else = { y = 1 } } b = { z = 1 } c = { z = 1 } "
      "country_event = { id = e.1 } country_event = { id = e.2 immediate = { w = 1 } }",
      kEventPath);
  const ScriptFileInput revision = file(
      "a = { else = { y = 1 } } b = { z = 1 else = { v = 1 } } c = { z = 2 } "
      "country_event = { id = e.1 } country_event = { id = e.2 immediate = { w = 1 else = { } } }",
      kEventPath);
  const std::vector<const ScriptFileInput*> revisions = {&revision};
  auto out = merge_file_partition(base, revisions, policy::family_merge_policies(kEventPath), false, {});
  ASSERT_TRUE(out.has_value()) << out.error().display();
  std::vector<std::pair<std::vector<std::string>, std::string>> conflicts;
  for (const auto& c : out->driver.conflicts) conflicts.emplace_back(c.path, c.message);
  EXPECT_EQ(conflicts,
            (std::vector<std::pair<std::vector<std::string>, std::string>>{
                {{"a"}, "2 control-flow finding(s) require review: output:$/a[0]/else[0], revision:1:$/a[0]/else[0]"},
                {{"b"}, "2 control-flow finding(s) require review: output:$/b[0]/else[0], revision:1:$/b[0]/else[0]"},
                {{"country_event:e.2"},
                 "2 control-flow finding(s) require review: output:$/country_event[1]/immediate[0]/else[0], "
                 "revision:1:$/country_event[1]/immediate[0]/else[0]"}}));
}

// Conditions reach the merge as alternatives of one disjunction. An alternative a revision
// narrows or edits must merge with the base's, not stand beside it: the condition a mod replaced
// must not come back, and edits of two mods to one condition must both land.
struct ConditionCase {
  const char* name;
  std::string_view path;
  const char* base;
  std::vector<std::string_view> revisions;
  const char* merged;
};

class ConditionMerge : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionMerge, ReplacedConditionsStayReplaced) {
  const auto& c = GetParam();
  const Merged m = merge(c.path, c.base, c.revisions);
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.text, c.merged);
  EXPECT_TRUE(m.conflicts.empty());
}

constexpr const char* kAreaBase =
    "s = { m = { trigger = { a_area = { type = all OR = { owned_by = ROOT owner = { is_subject_of = ROOT } } } } } }";

INSTANTIATE_TEST_SUITE_P(
    StructuredFileMerge, ConditionMerge,
    ::testing::Values(
        ConditionCase{"narrowed_beside_an_edit_elsewhere", "common/buildings/kelm_test.txt",
                      "t = { potential = { a = yes } }",
                      {"t = { potential = { a = yes b = yes } }", "t = { potential = { a = yes } } u = 1"},
                      "t = { potential = { a = yes b = yes } } u = 1"},
        // Both mods add the same province; one also replaces the area's OR with one condition.
        ConditionCase{"replaced_inside_a_scope_both_adding_one_condition", "missions/kelm_test.txt", kAreaBase,
                      {"s = { m = { trigger = { a_area = { type = all OR = { owned_by = ROOT owner = { "
                       "is_subject_of = ROOT } } } 4751 = { holds = ROOT } } } }",
                       "s = { m = { trigger = { a_area = { type = all holds = ROOT } 4751 = { holds = ROOT } } } }"},
                      "s = { m = { trigger = { a_area = { type = all holds = ROOT } 4751 = { holds = ROOT } } } }"},
        // Only the first mod adds the province: its addition and the other's replacement both land.
        ConditionCase{"replaced_inside_a_scope_other_adding_one_condition", "missions/kelm_test.txt", kAreaBase,
                      {"s = { m = { trigger = { a_area = { type = all OR = { owned_by = ROOT owner = { "
                       "is_subject_of = ROOT } } } 4751 = { holds = ROOT } } } }",
                       "s = { m = { trigger = { a_area = { type = all holds = ROOT } } } }"},
                      "s = { m = { trigger = { a_area = { type = all holds = ROOT } 4751 = { holds = ROOT } } } }"},
        // An AND the mod wrote around one condition is its own text and stays (the order of
        // alternatives means nothing to the game).
        ConditionCase{"an_and_of_one_condition_kept_as_written", "missions/kelm_test.txt",
                      "s = { m = { potential = { OR = { a = yes b = yes AND = { c = yes d = yes } } n = yes } } }",
                      {"s = { m = { potential = { OR = { AND = { OR = { a = yes b = yes } } AND = { c = yes d = yes } "
                       "} n = yes } } }",
                       "s = { m = { potential = { f = yes OR = { a = yes b = yes AND = { c = yes d = yes } } n = yes "
                       "} } }"},
                      "s = { m = { potential = { f = yes OR = { AND = { c = yes d = yes } AND = { OR = { a = yes b = "
                      "yes } } } n = yes } } }"},
        // A condition one mod moved into a new OR is no removal at its old place: beside another
        // mod's edit of a sibling it stays only where the mod put it.
        ConditionCase{"moved_into_an_or_beside_a_sibling_edit", kEventPath,
                      "country_event = { id = t.1 trigger = { tag = ENG is_at_war = no } }",
                      {"country_event = { id = t.1 trigger = { tag = ENG is_at_war = yes } }",
                       "country_event = { id = t.1 trigger = { OR = { tag = ENG has_country_flag = w } is_at_war = no "
                       "} }"},
                      "country_event = { id = t.1 trigger = { OR = { has_country_flag = w tag = ENG } is_at_war = yes "
                      "} }"},
        ConditionCase{"moved_into_an_or_nothing_else_edited", kEventPath,
                      "country_event = { id = t.1 trigger = { tag = ENG is_at_war = no } }",
                      {"country_event = { id = t.1 trigger = { tag = ENG is_at_war = no } desc = x }",
                       "country_event = { id = t.1 trigger = { OR = { tag = ENG has_country_flag = w } is_at_war = no "
                       "} }"},
                      "country_event = { id = t.1 trigger = { OR = { has_country_flag = w tag = ENG } is_at_war = no "
                      "} desc = x }"},
        ConditionCase{"two_conditions_of_one_alternative_edited_apart", "missions/kelm_test.txt",
                      "s = { m = { trigger = { OR = { a = yes b = yes } } } }",
                      {"s = { m = { trigger = { OR = { a = no b = yes } } } }",
                       "s = { m = { trigger = { OR = { a = yes b = yes c = yes } } } }"},
                      "s = { m = { trigger = { OR = { a = no b = yes c = yes } } } }"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StructuredFileMerge, WithoutRevisionsTheDriverRefuses) {
  const Merged m = merge(kPlainPath, "a = 1", {});
  EXPECT_TRUE(m.error.starts_with("normalized tree merge error: ")) << m.error;
}

TEST(StructuredFileMerge, ChainsReplacedDifferentlyByTwoRevisions) {
  // No revision kept the chain, so no case is merged: the tree merge takes both replacements.
  const auto base = "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } z = yes } }";
  const Merged m = merge(kPlainPath, base,
                         {"t = { trigger = { x = yes d = yes z = yes } }", "t = { trigger = { x = yes e = yes z = yes } }"});
  EXPECT_EQ(m.error, "");
  EXPECT_EQ(m.text, "t = { trigger = { x = yes d = yes e = yes z = yes } }");
  EXPECT_TRUE(m.conflicts.empty());
}

// Two revisions that make the same edit of a branch agree, so the merge holds that edit once and
// raises nothing. The second case is the trigger-case rewrite, which writes one merged chain into
// every revision: where `a` holds, the first revision adds `y` and the second replaces `b` by its
// own chain, so `b` stands only inside that chain.
TEST(StructuredFileMerge, TheSameBranchEditByTwoRevisionsIsOneEdit) {
  const std::string region = "if = { limit = { e = yes } b = yes } else = { c = yes }";
  const struct {
    const char* base;
    std::vector<std::string_view> revisions;
    std::string merged;
  } cases[] = {
      {"a = { if = { limit = { c = yes } x = 1 } else = { w = 1 } }",
       {"a = { if = { limit = { c = yes } x = 1 y = 1 } else = { w = 1 } }",
        "a = { if = { limit = { c = yes } x = 1 y = 1 } else = { w = 1 } }"},
       "a = { if = { limit = { c = yes } x = 1 y = 1 } else = { w = 1 } }"},
      {"t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } z = yes } }",
       {"t = { trigger = { x = yes if = { limit = { a = yes } b = yes y = yes } else = { c = yes } z = yes } }",
        "t = { trigger = { x = yes if = { limit = { e = yes } b = yes } else = { c = yes } z = yes } }"},
       "t = { trigger = { x = yes if = { limit = { a = yes } y = yes " + region + " } else = { " + region +
           " } z = yes } }"},
  };
  for (const auto& c : cases) {
    const Merged m = merge(kPlainPath, c.base, c.revisions);
    EXPECT_EQ(m.error, "");
    EXPECT_EQ(m.text, c.merged) << c.base;
    EXPECT_TRUE(m.conflicts.empty()) << c.base;
  }
}

TEST(MultilineStrings, CarriageReturnsAndBlanksAtLineEndsGo) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a \r\nb\t\n", "a\nb\n"}, {"a\n\n  b  ", "a\n\n  b"}, {"\r\n", "\n"}, {"one line  \r", "one line  \r"}};
  for (const auto& [text, expected] : cases) {
    if (text.find('\n') == std::string_view::npos) continue;  // a string without a line feed stays as written
    EXPECT_EQ(normalize_multiline_text(text), expected);
  }
}

TEST(RulerFallbacks, OnlyAfterChainsThatRuleOnEveryPath) {
  const std::pair<const char*, const char*> cases[] = {
      // The first chain of a list keeps its fallback.
      {"if = { define_ruler = { } } else = { define_ruler = { } }", "if = { define_ruler = { } } else = { define_ruler = { } }"},
      {"if = { define_ruler = { a = 1 } } else = { define_ruler = { b = 1 } } if = { x = 1 } else = { define_ruler = { } }",
       "if = { define_ruler = { a = 1 } } else = { define_ruler = { b = 1 } } if = { x = 1 }"},
      // A comment after a chain clears the flag.
      {"if = { define_ruler = { } } else = { define_ruler = { } } # c\n if = { x = 1 } else = { define_ruler = { } }",
       "if = { define_ruler = { } } else = { define_ruler = { } } # c\n if = { x = 1 } else = { define_ruler = { } }"},
      // A chain without else between keeps the flag.
      {"if = { define_ruler = { } } else = { define_ruler = { } } if = { y = 1 } if = { x = 1 } else = { define_ruler = { } }",
       "if = { define_ruler = { } } else = { define_ruler = { } } if = { y = 1 } if = { x = 1 }"},
      // A chain whose branches do not all rule leaves the flag clear.
      {"if = { x = 1 } else = { define_ruler = { } } if = { y = 1 } else = { define_ruler = { } }",
       "if = { x = 1 } else = { define_ruler = { } } if = { y = 1 } else = { define_ruler = { } }"},
      // A fallback that names something is no empty fallback.
      {"if = { define_ruler = { } } else = { define_ruler = { } } if = { x = 1 } else = { define_ruler = { c = 1 } }",
       "if = { define_ruler = { } } else = { define_ruler = { } } if = { x = 1 } else = { define_ruler = { c = 1 } }"},
      // Nested blocks, items included.
      {"e = { { if = { define_ruler = { } } else = { define_ruler = { } } if = { x = 1 } else = { define_ruler = { } } } }",
       "e = { { if = { define_ruler = { } } else = { define_ruler = { } } if = { x = 1 } } }"},
  };
  for (const auto& [input, expected] : cases) {
    auto statements = parse_statements(input);
    drop_redundant_ruler_fallbacks(statements);
    EXPECT_EQ(one_line(statements), one_line(parse_statements(expected))) << input;
  }
}

// The trigger-case rewrite hands the tree merge rewritten revisions; each node of a rewritten
// revision's tree leads back to the revision as it was written.
TEST(StructuredFileMerge, RewriteProvenanceLeadsToTheUnrewrittenRevision) {
  const ScriptFileInput base = file(
      "t = { trigger = { x = yes if = { limit = { a = yes } b = yes } else = { c = yes } z = yes } }", kPlainPath);
  const ScriptFileInput first = file(
      "t = { trigger = { x = yes if = { limit = { a = yes } b = yes y = yes } else = { c = yes } z = yes } }",
      kPlainPath);
  const ScriptFileInput second = file(
      "t = { trigger = { x = yes if = { limit = { e = yes } b = yes } else = { c = yes } z = yes } }", kPlainPath);
  const std::vector<const ScriptFileInput*> revisions{&first, &second};
  const auto& policies = policy::family_merge_policies(kPlainPath);
  const auto out = merge_file_partition(base, revisions, policies, false, {});
  ASSERT_TRUE(out) << out.error().display();
  ASSERT_EQ(out->rewrite_provenance.size(), 2u);
  for (const auto& [revision, traced] : out->rewrite_provenance) {
    SCOPED_TRACE(revision);
    const auto& [unrewritten, map] = traced;
    numeric::FractionDigitTable digits;
    const auto written = normalize_file_input(*revisions[revision - 1], policies, nullptr, digits);
    ASSERT_TRUE(written);
    EXPECT_EQ(unrewritten.digest(unrewritten.root()), written->digest(written->root()));
    const kernel::tree::NormalizedTree& rewritten = *out->revision_trees.at(revision);
    ASSERT_EQ(map.size(), rewritten.size());
    EXPECT_EQ(map.at(rewritten.root()), unrewritten.root());
    // What the rewrite left alone leads to itself.
    for (const auto& [node, origin] : map) {
      ASSERT_TRUE(unrewritten.contains(origin));
      const std::string_view label = rewritten.label(node);
      if (label == "clausewitz.assignment:x" || label == "clausewitz.assignment:z") {
        EXPECT_EQ(unrewritten.label(origin), label);
        EXPECT_EQ(unrewritten.key_path(origin), rewritten.key_path(node));
      }
    }
  }
}

}  // namespace
}  // namespace kelm::merge::structured::merge
