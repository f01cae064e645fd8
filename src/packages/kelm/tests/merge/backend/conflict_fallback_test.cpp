/*
 * Checks how a merge falls back to whole definitions of the playset when a conflict cannot be
 * merged, and how definitions that the loaded copy of a file lacks are listed. Each test parses
 * small scripts through Files, hands the merged statements, the base game's file and the candidate
 * mods to playset_winner_statements, then compares the emitted text and the list of fallbacks. The
 * last test does the same for unloaded_definitions, with the loaded copy in place of the merge.
 * Most inputs sit in case tables whose numbers show which side a definition came from. Files has
 * to outlive the results, because they are read after the call.
 */
#include "kelm/merge/backend/conflict_fallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::merge::backend {
namespace {

using game::eu4::script::ParsedScriptFile;
using model::merge::ConflictFallback;

// Parsed files stay alive with the statements that point into them.
struct Files {
  // Unique pointers keep each file at a fixed address while the vector grows. The tests hold the
  // raw pointer of one parse() across later ones, so storing the files by value would leave those
  // pointers dangling.
  std::vector<std::unique_ptr<ParsedScriptFile>> held;
  const ParsedScriptFile* parse(std::string id, std::string_view text) {
    auto file = std::make_unique<ParsedScriptFile>();
    file->mod_id = std::move(id);
    file->source = std::string(text);
    // Parses the file's own copy of the text, not the caller's view, so the tree never depends on
    // a string that ends with the call. Just the first half of the returned pair, the tree, is
    // kept.
    file->ast = game::eu4::script::parser::parse_clausewitz_content("common/x/00.txt", file->source).first;
    held.push_back(std::move(file));
    return held.back().get();
  }
};

// Emits with a tab as the indent, which is why the expected strings spell out `\t` and put one
// assignment on each line even where the input was a single line.
std::string text_of(const FallbackStatements& out) {
  return game::eu4::script::emit::emit_statements_with_indent(out.statements, "\t");
}

TEST(ConflictFallback, ConflictingDefinitionsTakeThePlaysetsWinner) {
  struct Case {
    const char* label;
    // The rule decides how candidates are weighed. With LastChange a candidate counts when it
    // differs from the base game; with WholeFile the one file given counts as it stands, changed
    // or not.
    FallbackRule rule;
    std::vector<DefinitionAddress> keys;
    const char* a;  // precedence 1
    const char* b;  // precedence 2
    const char* expected;  // nullptr: no fallback
    std::vector<ConflictFallback> fallbacks;
  };
  // The values tell the sources apart in the expected text: 0 is the base game, 9 the merge, 1 mod
  // a and 2 mod b. `new` exists in the merge alone, so its presence shows that definitions outside
  // the keys are kept.
  constexpr const char* kBase = "x = { v = 0 }\ny = { v = 0 }\nz = { v = 0 }\n";
  constexpr const char* kMerged = "x = { v = 9 }\ny = { v = 9 }\nz = { v = 9 }\nnew = { v = 1 }\n";
  // Traced for the first row: x is 0 in the base, 1 in a and 0 in b, so a is the last to change
  // it; y is 0, 1, 2, so b wins. z is not among the keys and stays at the merged 9, although both
  // mods have 0. An empty mod id in the fallbacks stands for the base game.
  const std::vector<Case> cases = {
      {"a folder: the last mod that changed it, the merged rest kept", FallbackRule::LastChange, {{{}, "x"}, {{}, "y"}},
       "x = { v = 1 }\ny = { v = 1 }\nz = { v = 0 }\n", "x = { v = 0 }\ny = { v = 2 }\nz = { v = 0 }\n",
       "x = {\n\tv = 1\n}\ny = {\n\tv = 2\n}\nz = {\n\tv = 9\n}\nnew = {\n\tv = 1\n}\n",
       {{"x", "a"}, {"y", "b"}}},
      {"a folder: a mod that deleted it wins with the deletion", FallbackRule::LastChange, {{{}, "z"}},
       "x = { v = 0 }\ny = { v = 0 }\nz = { v = 1 }\n", "x = { v = 0 }\ny = { v = 0 }\n",
       "x = {\n\tv = 9\n}\ny = {\n\tv = 9\n}\nnew = {\n\tv = 1\n}\n", {{"z", "b"}}},
      {"a folder: unchanged by every mod keeps the base game's", FallbackRule::LastChange, {{{}, "z"}}, kBase, kBase,
       "x = {\n\tv = 9\n}\ny = {\n\tv = 9\n}\nz = {\n\tv = 0\n}\nnew = {\n\tv = 1\n}\n", {{"z", ""}}},
      {"one file: the highest-precedence file, even where it kept the base game's", FallbackRule::WholeFile,
       {{{}, "x"}}, "x = { v = 1 }\n", "x = { v = 0 }\n", "x = {\n\tv = 0\n}\ny = {\n\tv = 9\n}\nz = {\n\tv = 9\n}\nnew = {\n\tv = 1\n}\n",
       {{"x", "b"}}},
      {"a key no side defines cannot be placed", FallbackRule::LastChange, {{{}, "country_event"}}, kBase, kBase, nullptr, {}},
      {"one file: a key defined twice cannot be told apart", FallbackRule::WholeFile, {{{}, "x"}}, kBase,
       "x = { v = 1 }\nx = { v = 2 }\n", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Files files;
    const ParsedScriptFile* base = files.parse("__game__eu4", kBase);
    const ParsedScriptFile* merged = files.parse("merged", kMerged);
    std::vector<FallbackCandidate> candidates = {{"a", files.parse("a", c.a), 1}, {"b", files.parse("b", c.b), 2}};
    // Under WholeFile just the highest-precedence file is passed, so a is removed. In the row for
    // this rule x therefore becomes b's 0, not a's 1, even though a is the mod that changed it.
    if (c.rule == FallbackRule::WholeFile) candidates.erase(candidates.begin());
    const auto out = playset_winner_statements(merged->ast.statements, c.keys, base, candidates, c.rule);
    if (c.expected == nullptr) {
      // A key that cannot be placed makes the whole call return nothing, not a partly replaced
      // list, so the case has to end here before the result is dereferenced.
      EXPECT_FALSE(out.has_value());
      continue;
    }
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(text_of(*out), c.expected);
    EXPECT_EQ(out->fallbacks, c.fallbacks);
  }
}

// A conflict over one decision takes the playset's version of that decision only: the other
// decisions of its container keep what merged.
TEST(ConflictFallback, DecisionsFallBackOneByOne) {
  struct Case {
    const char* label;
    const char* merged;
    const char* winner;
    const char* expected;
  };
  // d2 is the conflicting decision in each row. In the first, the base has d2 and the winner does
  // not, so d2 goes, while d1 keeps the merged 9 although the winner has 0. In the second, d2
  // stays ahead of d1, which shows that the order of the merged file is kept.
  const std::vector<Case> cases = {
      {"the winner deleted the conflicting decision",
       "country_decisions = { d1 = { v = 9 } d2 = { v = 9 } }\n", "country_decisions = { d1 = { v = 0 } }\n",
       "country_decisions = {\n\td1 = {\n\t\tv = 9\n\t}\n}\n"},
      {"the winner's version replaces it in place",
       "country_decisions = { d2 = { v = 9 } d1 = { v = 9 } }\n", "country_decisions = { d2 = { v = 2 } }\n",
       "country_decisions = {\n\td2 = {\n\t\tv = 2\n\t}\n\td1 = {\n\t\tv = 9\n\t}\n}\n"},
      {"a merged file without the container gains one",
       "x = { v = 1 }\n", "country_decisions = { d2 = { v = 2 } }\n",
       "x = {\n\tv = 1\n}\ncountry_decisions = {\n\td2 = {\n\t\tv = 2\n\t}\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Files files;
    const ParsedScriptFile* base = files.parse("__game__eu4", "country_decisions = { d1 = { v = 0 } d2 = { v = 0 } }\n");
    const ParsedScriptFile* merged = files.parse("merged", c.merged);
    // An address is the container followed by the key inside it; a definition at the top of a file
    // has an empty container. The fallback list joins the two with a slash, as in
    // `country_decisions/d2`.
    const std::vector<DefinitionAddress> addresses = {{"country_decisions", "d2"}};
    const auto out = playset_winner_statements(merged->ast.statements, addresses, base,
                                               {{"b", files.parse("b", c.winner), 2}}, FallbackRule::WholeFile);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(text_of(*out), c.expected);
    EXPECT_EQ(out->fallbacks, (std::vector<ConflictFallback>{{"country_decisions/d2", "b"}}));
  }
}

// A file of `country_event` blocks: the conflict names one event by its id, and only that event
// takes the playset's version.
TEST(ConflictFallback, AnEventFallsBackByItsId) {
  Files files;
  const game::eu4::content::MergePolicies policies;
  const DefinitionLabeler label_of = definition_labeler(policies);
  const ParsedScriptFile* base = files.parse(
      "__game__eu4", "namespace = e\ncountry_event = { id = e.1 v = 0 }\ncountry_event = { id = e.2 v = 0 }\n");
  const ParsedScriptFile* merged = files.parse(
      "merged", "namespace = e\ncountry_event = { id = e.1 v = 9 }\ncountry_event = { id = e.2 v = 9 }\n"
                "country_event = { id = e.100 v = 1 }\n");
  const ParsedScriptFile* winner = files.parse(
      "b", "namespace = e\ncountry_event = { id = e.1 v = 0 }\ncountry_event = { id = e.2 v = 2 }\n");
  // The key `country_event` is shared by every event of the file, so the third part, the label
  // made from the id, picks the block. The event e.100, found in the merge alone, checks that
  // siblings stay.
  const std::vector<DefinitionAddress> addresses = {{{}, "country_event", "country_event:e.2"}};
  const auto out = playset_winner_statements(merged->ast.statements, addresses, base, {{"b", winner, 2}},
                                             FallbackRule::WholeFile, label_of);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(text_of(*out),
            "namespace = e\ncountry_event = {\n\tid = e.1\n\tv = 9\n}\ncountry_event = {\n\tid = e.2\n\tv = 2\n}\n"
            "country_event = {\n\tid = e.100\n\tv = 1\n}\n");
  EXPECT_EQ(out->fallbacks, (std::vector<ConflictFallback>{{"country_event:e.2", "b"}}));
  // Without the labels the merge gives, the event cannot be told from its siblings.
  EXPECT_FALSE(playset_winner_statements(merged->ast.statements, addresses, base, {{"b", winner, 2}},
                                         FallbackRule::WholeFile)
                   .has_value());
}

TEST(ConflictFallback, UnloadedDefinitionsOfTheOtherMods) {
  // The expected list pairs the other mod's id with the name of a definition that the loaded copy
  // does not carry in that form.
  struct Case {
    const char* label;
    const char* base;  // nullptr: the base game has no file
    const char* loaded;
    const char* other;
    std::vector<UnloadedDefinition> expected;
  };
  // In the second row the other mod's a is still the base's 0, so the loaded 1 hides nothing of
  // its own and just b is listed. In the third the repeated key is told apart by an index from
  // zero: the second block went from 0 to 2, hence `technology[1]`.
  const std::vector<Case> cases = {
      {"without a base file: every definition the loaded copy lacks or holds otherwise", nullptr,
       "a = { v = 1 }\nb = { v = 1 }\n", "a = { v = 1 }\nb = { v = 2 }\nc = { v = 1 }\n",
       {{"a", "b"}, {"a", "c"}}},
      {"with a base file: only what the other mod changed", "a = { v = 0 }\nb = { v = 0 }\n",
       "a = { v = 1 }\nb = { v = 0 }\n", "a = { v = 0 }\nb = { v = 2 }\n", {{"a", "b"}}},
      {"a key the file repeats is told by its place", "technology = { v = 0 }\ntechnology = { v = 0 }\n",
       "technology = { v = 1 }\ntechnology = { v = 0 }\n", "technology = { v = 0 }\ntechnology = { v = 2 }\n",
       {{"a", "technology[1]"}}},
      {"events by their ids", nullptr, "country_event = { id = e.1 }\n",
       "country_event = { id = e.1 }\ncountry_event = { id = e.100 }\n", {{"a", "country_event:e.100"}}},
      {"comments and layout do not count", nullptr, "a = { v = 1 }\n", "# note\na = {\n v = 1 }\n", {}},
  };
  const game::eu4::content::MergePolicies policies;
  const DefinitionLabeler label_of = definition_labeler(policies);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Files files;
    const ParsedScriptFile* loaded = files.parse("b", c.loaded);
    const ParsedScriptFile* other = files.parse("a", c.other);
    std::optional<std::span<const game::eu4::script::parser::AstStatement>> base;
    // An unset base differs from an empty one: unset means there is nothing to compare with, so
    // each difference from the loaded copy counts. The span views a tree held by `files`, so it
    // stays valid after this statement.
    if (c.base != nullptr) base = files.parse("__game__eu4", c.base)->ast.statements;
    const std::vector<ModCopy> others = {{"a", other->ast.statements}};
    EXPECT_EQ(unloaded_definitions(loaded->ast.statements, others, base, label_of), c.expected);
  }
}

}  // namespace
}  // namespace kelm::merge::backend
