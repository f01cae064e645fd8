/*
 * Checks that keep_single_source_text puts a mod's own wording back into merged statements where
 * that mod alone made the change and the meaning is the same. The first test builds mission
 * series, runs the merged one through the trigger simplifier so its form differs from what the
 * mods wrote, then makes the call and compares the emitted text and the number of replacements.
 * The second does the same for events that share one key, starting from a merged text already
 * written in plain form. In both, the call edits the merged statements in place.
 */
#include "kelm/merge/backend/single_source_text.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelm/game/eu4/content/families/registry.h"
#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/merge/structured/merge/trigger_predicates.h"
#include "kelm/merge/structured/trigger_cases/block_script_context.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;

constexpr const char* kSeriesPath = "missions/x_missions.txt";

// The text is moved into file->source first, so the parser has to read it from there and not from
// the emptied parameter. The missions path goes to the parser for event texts too; the events test
// passes its own path to keep_single_source_text.
std::unique_ptr<ParsedScriptFile> parse_source(std::string id, std::string text) {
  auto file = std::make_unique<ParsedScriptFile>();
  file->mod_id = std::move(id);
  file->source = std::move(text);
  file->ast = game::eu4::script::parser::parse_clausewitz_content(kSeriesPath, file->source).first;
  return file;
}

// A series of two missions with the given triggers.
std::string series(std::string_view first, std::string_view second) {
  // Only the two triggers vary, so a difference between two series lies in m1's or m2's trigger
  // and nowhere else.
  return "series = {\n\tslot = 1\n\tm1 = {\n\t\ttrigger = { " + std::string(first) +
         " }\n\t\teffect = { add_prestige = 1 }\n\t}\n\tm2 = {\n\t\ttrigger = { " + std::string(second) +
         " }\n\t}\n}\n";
}

// The merge writes a definition in its own form; where one source alone changed a definition, or
// a block inside a definition that two mods changed, that source's text comes back, as long as
// it means the same as the merged one.
TEST(SingleSourceText, GivesBackWhatOneSourceWroteAtAnyDepth) {
  struct Case {
    const char* label;
    std::string a, b, merged;
    std::string expected;  // empty: as merged
    // Counts the pieces put back, not the mods: 1 for a whole series, 2 when each mission's block
    // comes from a different mod or when two copies of a series are restored.
    std::size_t replaced;
    std::string base_text = "";  // empty: the series of the base game above
  };
  // Also serves as a mod's text, standing for a mod that left the series as the base game has it.
  const std::string base = series("owns = 1", "owns = 2");
  // The merge writes an `if` inside an `OR` as plain logic (`merged` below is run through that
  // rewrite); a mod that wrote the `if` should find it as written.
  const std::string dlc_if =
      "OR = { if = { limit = { has_dlc = \"Res Publica\" } owns = 25 } else = { owns = 26 } adm = 3 }";
  // Same `if` as dlc_if, with dip = 3 in place of adm = 3, so the two triggers look alike but do
  // not mean the same.
  const std::string dlc_if_dip =
      "OR = { if = { limit = { has_dlc = \"Res Publica\" } owns = 25 } else = { owns = 26 } dip = 3 }";
  // In the fourth row the merged m1 says dip = 3 where a wrote adm = 3, so a's text must not come
  // back; the count is 0 even though m2 holds just what b wrote. In the last row a and the merge
  // write the series twice but the base and b once, so the copies cannot be paired and stay
  // merged.
  const std::vector<Case> cases = {
      {"one mod changed the series: its text whole", series(dlc_if, "owns = 2"), base, series(dlc_if, "owns = 2"),
       series(dlc_if, "owns = 2"), 1},
      {"two mods, one mission each: each mission as written", series(dlc_if, "owns = 2"),
       series("owns = 1", dlc_if_dip), series(dlc_if, dlc_if_dip), series(dlc_if, dlc_if_dip), 2},
      {"two mods changed one mission: the trigger both wrote stays merged", series(dlc_if, "owns = 2"),
       series(dlc_if_dip, "owns = 2"), series("OR = { if = { limit = { has_dlc = \"Res Publica\" } owns = 25 } else = { owns = 26 } adm = 3 dip = 3 }",
              "owns = 2"),
       "", 0},
      {"a merged block that means something else stays", series(dlc_if, "owns = 2"),
       series("owns = 1", dlc_if_dip), series(dlc_if_dip, dlc_if_dip), "", 0},
      {"a mod that dropped the series: what the other alone wrote inside it as written", series(dlc_if, "owns = 2"),
       "other = { slot = 2 }\n", series(dlc_if, "owns = 2"), series(dlc_if, "owns = 2"), 1},
      {"a series one mod writes twice: copy by copy", series(dlc_if, "owns = 2") + series("owns = 1", dlc_if_dip),
       "other = { slot = 2 }\n", series(dlc_if, "owns = 2") + series("owns = 1", dlc_if_dip),
       series(dlc_if, "owns = 2") + series("owns = 1", dlc_if_dip), 2, "other = { slot = 2 }\n"},
      {"a series the sides write a different number of times stays merged", series(dlc_if, "owns = 2") + base, base,
       series(dlc_if, "owns = 2") + base, "", 0},
  };
  const auto path = model::game_path::GamePath::parse(kSeriesPath);
  ASSERT_TRUE(path);
  const auto* family = game::eu4::content::families::eu4().family_for_path(*path);
  // Needed before the loop, which dereferences family for its merge policies in every row.
  ASSERT_NE(family, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto base_file = parse_source("__game__eu4", c.base_text.empty() ? base : c.base_text);
    std::map<std::string, std::unique_ptr<ParsedScriptFile>, std::less<>> files;
    files.emplace("a", parse_source("a", c.a));
    files.emplace("b", parse_source("b", c.b));
    auto merged = parse_source("merged", c.merged);
    structured::trigger_cases::BlockKindMemo kinds{kSeriesPath};
    // Both modes run, Input and then Output, to give the merged triggers the plain logic form.
    // Without this the merged text would already match the expected one, and the comparison would
    // pass with nothing restored.
    for (const auto mode : {structured::merge::PredicateMode::Input, structured::merge::PredicateMode::Output})
      structured::merge::simplify_trigger_predicates(merged->ast.statements, family->merge_policies, mode, kinds);
    // Taken before the call below changes the statements; it is the expected result for rows that
    // stay as merged.
    const std::string as_merged = game::eu4::script::emit::emit_statements_with_indent(merged->ast.statements, "\t");
    // Each row's merged text starts out with an `if`, so this proves the rewrite took place, and
    // an `if` in the final text must have come from a mod.
    ASSERT_EQ(as_merged.find("if = {"), std::string::npos) << as_merged;
    const std::vector<std::string> mods = {"a", "b"};
    // Edits the merged statements in place and returns how many pieces it replaced. The mods, the
    // base file and the labeler's policies are what it compares them against.
    const std::size_t replaced = keep_single_source_text(
        merged->ast.statements, base_file.get(), mods,
        [&](std::string_view mod) { return files.find(mod)->second.get(); }, kSeriesPath, family->merge_policies,
        definition_labeler(family->merge_policies));
    EXPECT_EQ(replaced, c.replaced);
    const std::string written = game::eu4::script::emit::emit_statements_with_indent(merged->ast.statements, "\t");
    if (c.expected.empty()) {
      EXPECT_EQ(written, as_merged);
      continue;
    }
    // The expected text is parsed and emitted with the same indent as the result, so spacing in
    // the literals plays no part in the comparison.
    const auto expected = parse_source("expected", c.expected);
    EXPECT_EQ(written, game::eu4::script::emit::emit_statements_with_indent(expected->ast.statements, "\t"));
  }
}

// Events share their key: each is told by its id, so that the event one mod added comes back as
// it wrote it while the merge's form of the others stays.
TEST(SingleSourceText, EventsAreToldByTheirIds) {
  // Selects the events family, whose merge policies give definition_labeler what it needs to tell
  // the two country_event blocks apart.
  constexpr const char* kEvents = "events/x_events.txt";
  const auto path = model::game_path::GamePath::parse(kEvents);
  ASSERT_TRUE(path);
  const auto* family = game::eu4::content::families::eu4().family_for_path(*path);
  ASSERT_NE(family, nullptr);
  const std::string base = "country_event = { id = e.1 trigger = { a = yes } }\n";
  // An OR around a single AND means the same as b = yes c = yes, which is how the merged text
  // below writes it. Equal meaning with different wording is what allows a's text to return.
  const std::string added = "country_event = { id = e.2 trigger = { OR = { AND = { b = yes c = yes } } } }\n";
  std::map<std::string, std::unique_ptr<ParsedScriptFile>, std::less<>> files;
  files.emplace("a", parse_source("a", base + added));
  // Changes e.1 and has no e.2, so each event has exactly one mod that differs from the base: b
  // for e.1 and a for e.2.
  files.emplace("b", parse_source("b", "country_event = { id = e.1 trigger = { a = no } }\n"));
  auto merged = parse_source("merged", "country_event = { id = e.1 trigger = { a = no } }\n"
                                       "country_event = { id = e.2 trigger = { b = yes c = yes } }\n");
  const auto base_file = parse_source("base", base);
  const std::vector<std::string> mods = {"a", "b"};
  const std::size_t replaced = keep_single_source_text(
      merged->ast.statements, base_file.get(), mods, [&](std::string_view mod) { return files.find(mod)->second.get(); },
      kEvents, family->merge_policies, definition_labeler(family->merge_policies));
  // Only e.2 counts: the merged e.1 already reads as b wrote it. Matching by the shared key alone
  // could not keep the two events apart.
  EXPECT_EQ(replaced, 1u);
  const auto expected = parse_source("expected", "country_event = { id = e.1 trigger = { a = no } }\n" + added);
  EXPECT_EQ(game::eu4::script::emit::emit_statements_with_indent(merged->ast.statements, "\t"),
            game::eu4::script::emit::emit_statements_with_indent(expected->ast.statements, "\t"));
}

}  // namespace
}  // namespace kelm::merge::backend
