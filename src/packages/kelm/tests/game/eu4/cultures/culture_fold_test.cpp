/*
 * Checks how a parsed culture module is folded in place so that one definition of a culture
 * survives, the last one read. Each test parses a short text with the real parser, hands the tree
 * to the fold, then compares both the returned warnings and the changed tree. Untouched input is
 * compared as a whole tree, spans included, while folded input is emitted again as one line of
 * text. The warning texts also have a test of their own, fed from a map without any parsing.
 */
#include "kelm/game/eu4/cultures/culture_fold.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::game::eu4::cultures {
namespace {

// Parse problems fail the test but do not stop it, so a bad fixture shows its text alongside the
// later mismatches.
script::parser::AstFile module_document(std::string_view text) {
  auto [file, diagnostics] = script::parser::parse_clausewitz_content("common/cultures/zzz_kelm_cultures.txt", text);
  EXPECT_TRUE(diagnostics.empty()) << text;
  // A structured binding is not moved implicitly on return, so without the move the whole tree
  // would be copied.
  return std::move(file);
}

// Emitted on one line a statement, for short comparisons.
std::string flat(const script::parser::AstFile& file) {
  std::string text = script::emit::emit_statements_with_indent(file.statements, "");
  // The newline after the last statement becomes a space too, which is why the expected strings
  // end in one. A line comment then runs into the text after it, so the result is for comparing
  // and not for parsing again.
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

TEST(CultureFold, UniqueGroupsAndCulturesStayExactlyAsTheyWere) {
  const std::string_view text =
      "# header\ng = {\n\tgraphical_culture = x # field\n\tc = { primary = SWE }\n}\n"
      "h = { d = { } male_names = { A B } }\nstray = 1\n";
  auto file = module_document(text);
  // The fold edits its argument, so the copy has to be taken first.
  const auto before = file;
  EXPECT_TRUE(fold_culture_redefinitions(file).empty());
  EXPECT_EQ(file, before);  // statements, spans and comments compared
}

TEST(CultureFold, FoldsAsTheGameLoads) {
  const struct {
    std::string_view name;
    std::string_view text;  // the files joined in load order
    std::string folded;
    std::vector<std::string> warnings;
  } cases[] = {
      {"a group in two files defining one culture",
       "G = { c = { primary = A } }\nG = { c = { primary = B } }",
       "G = { c = { primary = B } } ", {}},
      {"a culture moved to another group",
       "A = { c = { } a = { } }\nB = { b = { } }\nB = { c = { primary = X } }",
       "A = { a = { } } B = { b = { } c = { primary = X } } ",
       {"culture `c` is redefined by a later file in group `B`; it overrides the earlier definition in `A`"}},
      {"a group emptied by moves keeps its fields, or stays as an empty block",
       "A = { graphical_culture = x c = { } }\nE = { d = { } }\nB = { c = { } d = { } }",
       "A = { graphical_culture = x } E = { } B = { c = { } d = { } } ",
       {"culture `c` is redefined by a later file in group `B`; it overrides the earlier definition in `A`",
        "culture `d` is redefined by a later file in group `B`; it overrides the earlier definition in `E`"}},
      {"A, then B, then A lists both earlier groups",
       "A = { c = { } }\nB = { c = { } }\nA = { c = { primary = Z } }",
       "A = { c = { primary = Z } } B = { } ",
       {"culture `c` is redefined by a later file in group `A`; it overrides the earlier definition in `A`, `B`"}},
      {"group fields keep their last value within the group; items, comments and other lines stay",
       "# top\nG = { graphical_culture = a x c = { } }\nkey = value\nG = { graphical_culture = b # note\n}",
       "# top G = { x c = { } graphical_culture = b # note } key = value ", {}},
  };
  // Text and warnings are checked apart because a fold can change the tree silently: two `G`
  // blocks that both define `c` merge without a warning, while moving `c` from `A` to `B` gives
  // one.
  for (const auto& c : cases) {
    auto file = module_document(c.text);
    EXPECT_EQ(fold_culture_redefinitions(file), c.warnings) << c.name;
    EXPECT_EQ(flat(file), c.folded) << c.name;
  }
}

// Five statements go in, the comment counting as one, and four come out: the last `A` joins the
// first. `c` leaves `A` for the later `B`, which gives the single warning.
TEST(CultureFold, GroupsTheFoldDoesNotTouchKeepTheirStatements) {
  auto file = module_document("A = { c = { } }\n# kept\nU = { u = { primary = X } }\nB = { c = { } }\nA = { }");
  const auto before = file;
  ASSERT_EQ(fold_culture_redefinitions(file).size(), 1u);
  // Stops here on a wrong count, since the indexing below would run past the end.
  ASSERT_EQ(file.statements.size(), 4u);
  EXPECT_EQ(file.statements[1], before.statements[1]);
  EXPECT_EQ(file.statements[2], before.statements[2]);  // spans included
  EXPECT_EQ(file.statements[3].key(), "B");
  EXPECT_EQ(file.statements[3].span(), before.statements[3].span());
  EXPECT_EQ(flat(file), "A = { } # kept U = { u = { primary = X } } B = { c = { } } ");
}

TEST(CultureFold, RedefinitionWarningsNameTheLastGroupThenTheEarlierOnes) {
  // Keys come out in map order, so `a` is reported before `c` although `b` is written first. `b`
  // has a single group and gives no warning. Within a list the last group is the overriding one
  // and the others are named in their order.
  const std::map<std::string, std::vector<std::string>> groups_of = {
      {"b", {"one"}}, {"a", {"first", "second"}}, {"c", {"x", "y", "z"}}};
  EXPECT_EQ(culture_redefinition_warnings(groups_of),
            (std::vector<std::string>{
                "culture `a` is redefined by a later file in group `second`; it overrides the earlier definition in "
                "`first`",
                "culture `c` is redefined by a later file in group `z`; it overrides the earlier definition in `x`, "
                "`y`"}));
  EXPECT_TRUE(culture_redefinition_warnings({}).empty());
}

}  // namespace
}  // namespace kelm::game::eu4::cultures
