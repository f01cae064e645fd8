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
  std::vector<std::unique_ptr<ParsedScriptFile>> held;
  const ParsedScriptFile* parse(std::string id, std::string_view text) {
    auto file = std::make_unique<ParsedScriptFile>();
    file->mod_id = std::move(id);
    file->source = std::string(text);
    file->ast = game::eu4::script::parser::parse_clausewitz_content("common/x/00.txt", file->source).first;
    held.push_back(std::move(file));
    return held.back().get();
  }
};

std::string text_of(const FallbackStatements& out) {
  return game::eu4::script::emit::emit_statements_with_indent(out.statements, "\t");
}

TEST(ConflictFallback, ConflictingDefinitionsTakeThePlaysetsWinner) {
  struct Case {
    const char* label;
    FallbackRule rule;
    std::vector<DefinitionAddress> keys;
    const char* a;  // precedence 1
    const char* b;  // precedence 2
    const char* expected;  // nullptr: no fallback
    std::vector<ConflictFallback> fallbacks;
  };
  constexpr const char* kBase = "x = { v = 0 }\ny = { v = 0 }\nz = { v = 0 }\n";
  constexpr const char* kMerged = "x = { v = 9 }\ny = { v = 9 }\nz = { v = 9 }\nnew = { v = 1 }\n";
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
    if (c.rule == FallbackRule::WholeFile) candidates.erase(candidates.begin());
    const auto out = playset_winner_statements(merged->ast.statements, c.keys, base, candidates, c.rule);
    if (c.expected == nullptr) {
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
    const std::vector<DefinitionAddress> addresses = {{"country_decisions", "d2"}};
    const auto out = playset_winner_statements(merged->ast.statements, addresses, base,
                                               {{"b", files.parse("b", c.winner), 2}}, FallbackRule::WholeFile);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(text_of(*out), c.expected);
    EXPECT_EQ(out->fallbacks, (std::vector<ConflictFallback>{{"country_decisions/d2", "b"}}));
  }
}

}  // namespace
}  // namespace kelm::merge::backend
