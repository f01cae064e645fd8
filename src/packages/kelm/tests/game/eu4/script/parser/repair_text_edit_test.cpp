#include "kelm/game/eu4/script/parser/repair_text_edit.h"

#include <gtest/gtest.h>

#include "kelm/game/eu4/script/parser/parser.h"
#include "game/eu4/script/parser/render.h"
#include "kelm/game/eu4/text/paradox_text.h"

namespace kelm::game::eu4::script::parser {
namespace {

using model::document::SourceRepairEdit;

TEST(RepairTextEditTest, EditPerRepairKind) {
  struct Case {
    std::string name;
    std::string text;
    SourceRepairEdit edit;
    std::uint64_t offset;
    std::optional<RepairTextEdit> expected;
  };
  const Case cases[] = {
      {"remove closing brace", "a = 1\n}\n", SourceRepairEdit::RemovedClosingBrace, 6, RepairTextEdit{"", 6, 1}},
      {"remove closing brace, wrong byte", "a = 1\n}\n", SourceRepairEdit::RemovedClosingBrace, 5, std::nullopt},
      {"remove opening brace", "a = {\n", SourceRepairEdit::RemovedOpeningBrace, 4, RepairTextEdit{"", 4, 1}},
      {"close before an indented line", "a = {\n\tb = 1\n\tc = 2\n", SourceRepairEdit::InsertedClosingBrace, 14,
       RepairTextEdit{"}\n", 13, 0}},
      {"close at the end of a file with content", "a = {\n\tb = 1", SourceRepairEdit::InsertedClosingBrace, 12,
       RepairTextEdit{"\n}\n", 12, 0}},
      {"close in the middle of a line", "a = { b = 1 c = 2 }", SourceRepairEdit::InsertedClosingBrace, 12,
       std::nullopt},
      {"open after the equals sign", "a =\n\tb = 1\n}\n", SourceRepairEdit::InsertedOpeningBrace, 3,
       RepairTextEdit{" {", 3, 0}},
      {"open not after an equals sign", "a =\n", SourceRepairEdit::InsertedOpeningBrace, 2, std::nullopt},
      {"close a string before CR LF", "a = \"x\r\nb = 1\r\n", SourceRepairEdit::ClosedStringAtLineEnd, 4,
       RepairTextEdit{"\"", 6, 0}},
      {"close a string at the end", "a = \"x", SourceRepairEdit::ClosedStringAtLineEnd, 4, RepairTextEdit{"\"", 6, 0}},
      {"empty assignment alone on its line", "x = {\n\ta =\n\tb = 1\n}\n", SourceRepairEdit::RemovedEmptyAssignment, 7,
       RepairTextEdit{"", 6, 5}},
      {"empty assignment followed by a statement", "x = { a = }\n", SourceRepairEdit::RemovedEmptyAssignment, 6,
       RepairTextEdit{"", 6, 3}},
      {"empty assignment with a quoted key holding =", "x = { \"a=b\" = }\n",
       SourceRepairEdit::RemovedEmptyAssignment, 6, RepairTextEdit{"", 6, 7}},
      {"empty assignment without =", "x = { a }", SourceRepairEdit::RemovedEmptyAssignment, 6, std::nullopt},
      {"past the end", "a", SourceRepairEdit::InsertedClosingBrace, 2, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(repair_text_edit(c.text, c.edit, c.offset), c.expected) << c.name;

  // An offset inside a multi-byte character gives none for every kind.
  for (auto kind : {SourceRepairEdit::RemovedClosingBrace, SourceRepairEdit::RemovedOpeningBrace,
                    SourceRepairEdit::InsertedClosingBrace, SourceRepairEdit::InsertedOpeningBrace,
                    SourceRepairEdit::ClosedStringAtLineEnd, SourceRepairEdit::RemovedEmptyAssignment})
    EXPECT_EQ(repair_text_edit("\xC3\xA9", kind, 1), std::nullopt);
}

TEST(RepairTextEditTest, RepairedFilesParseClean) {
  const std::string texts[] = {
      "a = {\n\tb = 1\n\tc = 2\nd = 3\n",
      "a = { b = 1 }\n}\nc = 2\n",
      "a =\n\tb = 1\n\tc = 2\n}\nd = 3\n",
      "a = \"abc\r\nb = 2\r\n",
      "x = {\n\ta =\n\tb = 1\n}\n",
  };
  for (const auto& text : texts) {
    const auto parsed = parse_clausewitz_statements(ScriptSyntax::Clausewitz, text);
    ASSERT_FALSE(parsed.diagnostics.empty()) << text;
    const auto edits = repair_text_edits(text, parsed.diagnostics);
    ASSERT_TRUE(edits) << text;
    const auto fixed = text::edit_paradox_bytes(text, *edits);
    ASSERT_TRUE(fixed) << text;
    const auto again = parse_clausewitz_statements(ScriptSyntax::Clausewitz, *fixed);
    EXPECT_TRUE(again.diagnostics.empty()) << *fixed;
    EXPECT_EQ(testing::render(again.statements), testing::render(parsed.statements)) << *fixed;
  }
  // One edit that cannot be placed spoils the whole list.
  std::vector<ParseDiagnostic> diagnostics(2);
  diagnostics[0].repair = model::document::SourceRepair{SourceRepairEdit::RemovedClosingBrace, {}};
  diagnostics[0].span = SpanRange::empty_at(Span{1, 1, 0});
  diagnostics[1].repair = model::document::SourceRepair{SourceRepairEdit::RemovedClosingBrace, {}};
  diagnostics[1].span = SpanRange::empty_at(Span{1, 2, 1});
  EXPECT_EQ(repair_text_edits("}}", diagnostics)->size(), 2u);
  EXPECT_EQ(repair_text_edits("}x", diagnostics), std::nullopt);
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
