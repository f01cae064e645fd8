#pragma once
// The statement parser and the entry points that parse a text. Parsing never fails: every text
// yields statements and diagnostics, and a text without problems gives no diagnostics.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/parsed_statements.h"
#include "kelm/game/eu4/script/parser/script_syntax.h"
#include "kelm/game/eu4/script/parser/token.h"

namespace kelm::game::eu4::script::parser {

// Tokenises and parses the top level with no recovery: the parser's diagnostics followed by the
// tokeniser's.
ParsedStatements parse_unrecovered_statements(ScriptSyntax syntax, std::string_view text);

// The first pass, then, for Clausewitz text with an unrepaired diagnostic, the recovery pass
// (without a candidate scorer); its result replaces the first pass when it has one.
ParsedStatements parse_clausewitz_statements(ScriptSyntax syntax, std::string_view text);

// Chooses Lua syntax for a path whose last component has the extension "lua" (any ASCII case),
// then parses as `parse_clausewitz_statements`.
std::pair<AstFile, std::vector<ParseDiagnostic>> parse_clausewitz_content(std::string_view path, std::string_view text);

// Parses a token list that ends with Eof, in Clausewitz syntax; the parser's own diagnostics.
ParsedStatements parse_token_stream(std::span<const Token> tokens);

}  // namespace kelm::game::eu4::script::parser
