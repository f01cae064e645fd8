// Random token soups through the first pass, the recovery pass and the repair edits: nothing may
// crash, and a recovered result must be self-consistent.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kelm/game/eu4/script/parser/parser.h"
#include "kelm/game/eu4/script/parser/recovery/recovery.h"
#include "kelm/game/eu4/script/parser/repair_text_edit.h"
#include "kelm/game/eu4/text/paradox_text.h"

namespace kelm::game::eu4::script::parser {
namespace {

TEST(RecoveryRandomTest, TokenSoupsStayConsistent) {
  static const char* kPieces[] = {"a",  "b = ", "= ", "{ ",  "} ",   "\n",   "\n\t", "\n  ", "\"s",  "\"t\" ",
                                  "# c", "yes ", "1 ",  "\t", "key = {\n", "}\n", "x =\n", "\r\n", "-", "\xC3\xA9 "};
  std::mt19937 rng(12345);
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    const int pieces = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < pieces; ++i) text += kPieces[rng() % std::size(kPieces)];
    ParsedStatements first = parse_unrecovered_statements(ScriptSyntax::Clausewitz, text);
    locate_unclosed_block(text, first.diagnostics);
    const ParsedStatements parsed = parse_clausewitz_statements(ScriptSyntax::Clausewitz, text);
    if (parsed == first) continue;  // the first reading stands, its missing brace at its block
    // A recovery result carries only repaired diagnostics and isolations.
    for (const auto& d : parsed.diagnostics) EXPECT_TRUE(d.repair || d.isolation) << text;
    const bool only_repairs =
        std::all_of(parsed.diagnostics.begin(), parsed.diagnostics.end(), [](const auto& d) { return d.repair.has_value(); });
    if (!only_repairs) continue;
    // Applying the repairs, where they can be placed, gives text that reads the same.
    const auto edits = repair_text_edits(text, parsed.diagnostics);
    if (!edits) continue;
    const auto fixed = text::edit_paradox_bytes(text, *edits);
    ASSERT_TRUE(fixed) << text;
    const ParsedStatements again = parse_clausewitz_statements(ScriptSyntax::Clausewitz, *fixed);
    EXPECT_TRUE(reads_the_same(again.statements, parsed.statements)) << text << "\n---\n" << *fixed;
  }
}

}  // namespace
}  // namespace kelm::game::eu4::script::parser
