#pragma once
// Statements and values of the address-patch tests, written as script text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/emit/emit.h"
#include "kelm/game/eu4/script/parser/parser.h"

namespace kelm::merge::address_patch::testing {

using game::eu4::script::parser::AstStatement;
using game::eu4::script::parser::AstValue;

inline std::vector<AstStatement> parse_statements(std::string_view text) {
  auto [file, diagnostics] = game::eu4::script::parser::parse_clausewitz_content("test.txt", text);
  EXPECT_TRUE(diagnostics.empty()) << text;
  return std::move(file.statements);
}

inline AstStatement parse_statement(std::string_view text) {
  auto statements = parse_statements(text);
  EXPECT_EQ(statements.size(), 1u) << text;
  return statements.empty() ? AstStatement::comment("missing", {}) : std::move(statements.front());
}

// The value of `x = <text>`.
inline AstValue parse_value(std::string_view text) { return parse_statement("x = " + std::string(text)).value(); }

// Script text on one line: statements separated by single blanks.
inline std::string one_line(const std::vector<AstStatement>& statements) {
  std::string text = game::eu4::script::emit::emit_statements_with_indent(statements, "");
  std::string out;
  bool blank = false;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace kelm::merge::address_patch::testing
